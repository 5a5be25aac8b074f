/*
 * Collects a page as text in three strings, fHidden, fAudios and fRows, and joins them inside the
 * form in Render. The row methods append to fRows in call order, while hidden fields and sounds go
 * to their own strings and so land before the rows whenever they are added. Render empties the
 * strings, so one builder can make several pages in turn. WithMessage works on finished page text
 * instead: it looks for the form and table lines exactly as Render writes them, so the two must
 * change together.
 */
#include "render/template_builder.h"

namespace quillet::render {

namespace {

std::string_view FormMethodText(TTemplateBuilderFormMethod aMethod) {
  return aMethod == tbfmPost ? "post" : "get";
}

// The type and keyboard hint attributes of a field, a blank before each.
std::string_view InputTypeAttributes(TTemplateBuilderInputType aType) {
  // tbitText leaves the switch for the final return, so a value outside the enumeration also ends
  // up as a plain text field instead of running off the end of the function.
  switch (aType) {
  case tbitNumber:
    return " type=\"text\" inputmode=\"decimal\"";
  case tbitInteger:
  case tbitDate:
    return " type=\"text\" inputmode=\"numeric\"";
  case tbitPassword:
    return " type=\"password\"";
  case tbitText:
    break;
  }
  return " type=\"text\"";
}

// The class attribute's value (escaped) onto aOut: the base, then a blank and the caller's class.
void AppendClass(std::string& aOut, std::string_view aBase, std::string_view aClass) {
  // The base is written unescaped, so it has to be a plain literal such as "label name"; only the
  // caller's class is escaped.
  aOut += aBase;
  if (!aClass.empty()) {
    aOut += ' ';
    AppendEscapedHTML(aOut, aClass);
  }
}

} // namespace

// Rows are written piece by piece straight onto fRows: a caption of megabytes is encoded once,
// where it stays, and copied once more only into the page.
void TTemplateBuilder::BeginRow() {
  fRows += "        ";
}

void TTemplateBuilder::EndRow() {
  fRows += '\n';
}

void TTemplateBuilder::AddText(std::string_view aText, bool aEncode) {
  if (aEncode) {
    AppendEncodedText(fRows, aText);
  } else {
    fRows += aText;
  }
}

void TTemplateBuilder::AddClass(std::string_view aBase, std::string_view aClass) {
  AppendClass(fRows, aBase, aClass);
}

void TTemplateBuilder::AddAudio(std::string_view aSource) {
  // Escaped once and used in both elements. As ">" becomes an entity, a source cannot close the
  // conditional comment around bgsound early.
  const std::string src = EscapeHTML(aSource);
  fAudios += "  <audio autoplay=\"autoplay\">\n"
             "    <source src=\"";
  fAudios += src;
  fAudios += "\" type=\"audio/wav\">\n"
             "    <!--[if lt IE 9]>\n"
             "    <bgsound src=\"";
  fAudios += src;
  fAudios += "\" loop=\"1\">\n"
             "    <![endif]-->\n"
             "  </audio>\n";
}

void TTemplateBuilder::Msg(std::string_view aType, std::string_view aCaption,
                           std::string_view aClass) {
  BeginRow();
  fRows += "<tr><td colspan=\"2\" class=\"";
  AddClass("msg", aClass);
  fRows += "\"><div class=\"";
  AppendEscapedHTML(fRows, aType);
  fRows += "\">";
  AddText(aCaption);
  fRows += "</div></td></tr>";
  EndRow();
  // The kind is passed on raw because AddAudio does the escaping; doing it here too would escape
  // it twice. Kind "info" gives "/r/msg-info.wav". The entry also makes fAudios non-empty, which
  // keeps Render from adding the ready sound.
  AddAudio("/r/msg-" + std::string(aType) + ".wav");
}

void TTemplateBuilder::Info(std::string_view aCaption, std::string_view aClass) {
  Msg("info", aCaption, aClass);
}

void TTemplateBuilder::Success(std::string_view aCaption, std::string_view aClass) {
  Msg("success", aCaption, aClass);
}

void TTemplateBuilder::Warning(std::string_view aCaption, std::string_view aClass) {
  Msg("warning", aCaption, aClass);
}

void TTemplateBuilder::Error(std::string_view aCaption, std::string_view aClass) {
  Msg("error", aCaption, aClass);
}

void TTemplateBuilder::Header(std::string_view aCaption, std::string_view aClass) {
  BeginRow();
  fRows += "<tr><td colspan=\"2\" class=\"";
  AddClass("section", aClass);
  fRows += "\">";
  AddText(aCaption);
  fRows += "</td></tr>";
  EndRow();
}

void TTemplateBuilder::Text(std::string_view aText, std::string_view aValue, bool aHTMLEncode,
                            std::string_view aClass) {
  BeginRow();
  // The value alone decides the layout: an empty text with a value still gives two cells, the
  // first one blank, while an empty value gives one cell across both columns. aHTMLEncode covers
  // text and value alike.
  if (aValue.empty()) {
    fRows += "<tr><td colspan=\"2\" class=\"";
    AddClass("label", aClass);
    fRows += "\">";
    AddText(aText, aHTMLEncode);
    fRows += "</td></tr>";
  } else {
    fRows += "<tr><td class=\"";
    AddClass("label name", aClass);
    fRows += "\">";
    AddText(aText, aHTMLEncode);
    fRows += "</td><td class=\"";
    AddClass("label value", aClass);
    fRows += "\"><strong>";
    AddText(aValue, aHTMLEncode);
    fRows += "</strong></td></tr>";
  }
  EndRow();
}

void TTemplateBuilder::Input(std::string_view aCaption, std::string_view aName,
                             std::string_view aValue, TTemplateBuilderInputType aType,
                             std::string_view aClass) {
  // With HandleInputTypes off, tbitNumber becomes tbitText and loses its inputmode hint. A
  // password keeps its type either way, so that its input stays masked.
  const TTemplateBuilderInputType type =
      HandleInputTypes || aType == tbitPassword ? aType : tbitText;
  BeginRow();
  fRows += "<tr><td style=\"width:50%\" class=\"";
  AddClass("input name", aClass);
  fRows += "\">";
  AddText(aCaption);
  fRows += "</td><td style=\"width:50%\" class=\"";
  AddClass("input value", aClass);
  fRows += "\"><input name=\"";
  AppendEscapedHTML(fRows, aName);
  // The id repeats the name, so Focus can be set to a field's name; two inputs of one name on a
  // page would share an id.
  fRows += "\" id=\"";
  AppendEscapedHTML(fRows, aName);
  fRows += "\"";
  fRows += InputTypeAttributes(type);
  fRows += " size=\"9\" value=\"";
  AppendEscapedHTML(fRows, aValue);
  fRows += "\" autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"off\" "
           "/></td></tr>";
  EndRow();
}

std::string TTemplateBuilder::ButtonName(std::string_view aName, std::string_view aValue) {
  std::string name(aName);
  // ("delete", "42") gives "delete[42]", and ("delete", "") gives "delete". The result is raw
  // text; Button escapes it when writing the attribute.
  if (!aValue.empty()) {
    name += '[';
    name += aValue;
    name += ']';
  }
  return name;
}

void TTemplateBuilder::Button(std::string_view aCaption, std::string_view aName,
                              std::string_view aValue, std::string_view aClass) {
  BeginRow();
  fRows += "<tr><td colspan=\"2\" class=\"";
  AddClass("button", aClass);
  fRows += "\"><button class=\"submit\" type=\"submit\" name=\"";
  AppendEscapedHTML(fRows, ButtonName(aName, aValue));
  fRows += "\">";
  AddText(aCaption);
  fRows += "</button></td></tr>";
  EndRow();
}

void TTemplateBuilder::Image(std::string_view aSource, std::string_view /*aClass*/) {
  BeginRow();
  fRows += "<tr><td colspan=\"2\"><center><img src=\"";
  AppendEscapedHTML(fRows, aSource);
  fRows += "\" /></center></td></tr>";
  EndRow();
}

void TTemplateBuilder::Audio(std::string_view aSource) {
  // The check belongs here because AddAudio would write an element even for an empty source, and
  // that element would suppress the ready sound in Render.
  if (!aSource.empty()) {
    AddAudio(aSource);
  }
}

void TTemplateBuilder::Hidden(std::string_view aName, std::string_view aValue) {
  fHidden += "      <input type=\"hidden\" name=\"" + EscapeHTML(aName) + "\" value=\"" +
             EscapeHTML(aValue) + "\" />\n";
}

std::string TTemplateBuilder::WithMessage(std::string_view aPage, std::string_view aType,
                                          std::string_view aCaption) {
  constexpr std::string_view kTable = "      <table>\n";
  // The table is searched for only after the form, so a table line in the page's header is not
  // taken for the form's. Without a form, npos is carried over into table and a single test covers
  // both misses.
  const std::size_t form = aPage.find("    <form method=\"");
  const std::size_t table = form == std::string_view::npos ? form : aPage.find(kTable, form);
  if (table == std::string_view::npos) {
    return std::string(aPage);
  }
  // Serves only to format the row and its sound; its Render is not called, so neither a frame nor
  // a ready sound comes with them.
  TTemplateBuilder message;
  message.Msg(aType, aCaption);
  // The position just behind the table line is where Render starts the audio elements, so the
  // message's sound and row come before all sounds and rows the page already has.
  const std::size_t at = table + kTable.size();
  std::string page;
  page.reserve(aPage.size() + message.fAudios.size() + message.fRows.size());
  page += aPage.substr(0, at);
  page += message.fAudios;
  page += message.fRows;
  page += aPage.substr(at);
  return page;
}

std::string TTemplateBuilder::Render() {
  // Has to happen before the frame is rendered, as the sound is appended to fAudios. Any sound
  // already there, from a message or a prompt, takes precedence.
  if (fAudios.empty() && AudioOnReady) {
    AddAudio("/r/msg-ready.wav");
  }
  const std::string formOpen =
      "    <form method=\"" + std::string(FormMethodText(FormMethod)) + "\">\n";
  std::string page = RenderFrame(
      {formOpen, fHidden, "      <table>\n", fAudios, fRows, "      </table>\n    </form>\n"});
  // Cleared only now because RenderFrame was given views into these strings. Without clearing, the
  // next Render would repeat the old rows and hidden fields, and a ready sound added above would
  // count as the page's own audio.
  fHidden.clear();
  fRows.clear();
  fAudios.clear();
  return page;
}

} // namespace quillet::render
