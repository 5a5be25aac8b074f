/*
 * Collects the parts of a page as finished HTML in three buffers (hidden fields, sounds and table
 * rows) and joins them into one form when Render is called. Calls that add rows show up in call
 * order, but hidden fields and sounds are placed ahead of all rows whenever they were added. Text
 * is escaped as it enters a buffer, so Render joins the buffers without looking at them again. QR
 * codes and spoken texts become files in the temporary folder first, and the page only refers to
 * them by URL.
 */
#include "render/template_builder.h"

#include <filesystem>

#include "config/folders.h"
#include "media/generated_file.h"
#include "media/qr_code.h"
#include "media/speech.h"

namespace quillet::render {

namespace {

// Part of the QR code's file name as well, so a changed size leads to new files instead of reusing
// old ones.
constexpr int kQRCodeSize = 200;

std::string_view FormMethodText(TTemplateBuilderFormMethod aMethod) {
  return aMethod == tbfmPost ? "post" : "get";
}

// The type and keyboard hint attributes of a field, a blank before each.
std::string_view InputTypeAttributes(TTemplateBuilderInputType aType) {
  // Numbers and dates stay text fields and only hint at a keyboard, so the browser does not apply
  // its own number or date format to what is typed.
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

// The class attribute's value (escaped): the base, then a blank and the caller's class.
std::string ComposeClass(std::string_view aBase, std::string_view aClass) {
  // The base is taken unescaped and must be a plain literal; "msg" with the class "big" gives "msg
  // big".
  std::string result(aBase);
  if (!aClass.empty()) {
    result += ' ';
    result += EscapeHTML(aClass);
  }
  return result;
}

// A path for a generated file in the temporary folder, which is created when missing (and
// checked: it must be a folder of the running user).
std::filesystem::path NewGeneratedFile(const std::string& aName) {
  // The folder has to exist before the caller writes the file, so it is created ahead of building
  // the path.
  config::CreateTempPath();
  return std::filesystem::path(config::TempPath()) / aName;
}

} // namespace

void TTemplateBuilder::AddRow(std::string_view aRow) {
  fRows += "        ";
  fRows += aRow;
  fRows += '\n';
}

void TTemplateBuilder::AddAudio(std::string_view aSource) {
  // Escaped once for both places it is used: the audio element, and the bgsound element that
  // Internet Explorer before version 9 reads from the conditional comment.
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
  // The type is both the CSS class of the inner div and part of the sound's name: "error" plays
  // "/r/msg-error.wav". This sound does not depend on AudioOnSpeech, and having it keeps Render
  // from adding the ready sound.
  AddRow("<tr><td colspan=\"2\" class=\"" + ComposeClass("msg", aClass) + "\"><div class=\"" +
         EscapeHTML(aType) + "\">" + EncodeText(aCaption) + "</div></td></tr>");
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
  AddRow("<tr><td colspan=\"2\" class=\"" + ComposeClass("section", aClass) + "\">" +
         EncodeText(aCaption) + "</td></tr>");
}

void TTemplateBuilder::Text(std::string_view aText, std::string_view aValue, bool aHTMLEncode,
                            std::string_view aClass) {
  // Without aHTMLEncode both texts go into the page as they stand, so the caller must pass valid
  // HTML and escape any data in it.
  const std::string text = aHTMLEncode ? EncodeText(aText) : std::string(aText);
  // With no value the text spans both columns instead of leaving an empty cell.
  if (aValue.empty()) {
    AddRow("<tr><td colspan=\"2\" class=\"" + ComposeClass("label", aClass) + "\">" + text +
           "</td></tr>");
    return;
  }
  const std::string value = aHTMLEncode ? EncodeText(aValue) : std::string(aValue);
  AddRow("<tr><td class=\"" + ComposeClass("label name", aClass) + "\">" + text +
         "</td><td class=\"" + ComposeClass("label value", aClass) + "\"><strong>" + value +
         "</strong></td></tr>");
}

void TTemplateBuilder::Input(std::string_view aCaption, std::string_view aName,
                             std::string_view aValue, TTemplateBuilderInputType aType,
                             std::string_view aClass) {
  // With HandleInputTypes off every field becomes a plain text field except a password, which must
  // keep its type so that the entry stays masked.
  const TTemplateBuilderInputType type =
      HandleInputTypes || aType == tbitPassword ? aType : tbitText;
  // Serves as name and id alike: the form submits the name, and the frame's focus script looks for
  // the id first.
  const std::string name = EscapeHTML(aName);
  AddRow("<tr><td style=\"width:50%\" class=\"" + ComposeClass("input name", aClass) + "\">" +
         EncodeText(aCaption) + "</td><td style=\"width:50%\" class=\"" +
         ComposeClass("input value", aClass) + "\"><input name=\"" + name + "\" id=\"" + name +
         "\"" + std::string(InputTypeAttributes(type)) + " size=\"9\" value=\"" +
         EscapeHTML(aValue) +
         "\" autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"off\" "
         "/></td></tr>");
}

void TTemplateBuilder::Button(std::string_view aCaption, std::string_view aName,
                              std::string_view aValue, std::string_view aClass) {
  // The value travels inside the button's name, as the button has no value attribute: "Line" with
  // the value "5" is submitted as "Line[5]". Name and value are joined first and escaped together.
  std::string name(aName);
  if (!aValue.empty()) {
    name += '[';
    name += aValue;
    name += ']';
  }
  AddRow("<tr><td colspan=\"2\" class=\"" + ComposeClass("button", aClass) +
         "\"><button class=\"submit\" type=\"submit\" name=\"" + EscapeHTML(name) + "\">" +
         EncodeText(aCaption) + "</button></td></tr>");
}

void TTemplateBuilder::Image(std::string_view aSource, std::string_view /*aClass*/) {
  AddRow("<tr><td colspan=\"2\"><center><img src=\"" + EscapeHTML(aSource) +
         "\" /></center></td></tr>");
}

void TTemplateBuilder::ImageQRCode(std::string_view aData, std::string_view aClass) {
  if (aData.empty()) {
    return;
  }
  // Named by what it shows: the same code on the next page reuses the file.
  const std::string data(aData);
  const std::string name =
      media::GeneratedFileName({"qr-code", std::to_string(kQRCodeSize), data}, ".jpg");
  const std::filesystem::path file = NewGeneratedFile(name);
  // The image is only drawn when no file of this name can be reused; the name covers the size and
  // the data, so other content gets another name.
  if (!media::ReuseGeneratedFile(file)) {
    media::SaveQRCodeJPEG(data, file, kQRCodeSize, kQRCodeSize);
  }
  Image("/t/" + name, aClass);
}

void TTemplateBuilder::Speech(std::string_view aText) {
  if (aText.empty() || !AudioOnSpeech) {
    return;
  }
  // An empty name yields the temporary folder itself, created if missing; the speech function
  // picks the file name and returns it for the URL.
  const std::filesystem::path folder = NewGeneratedFile("");
  AddAudio("/t/" + media::SpeakToGeneratedFile(std::string(aText), folder));
}

void TTemplateBuilder::Hidden(std::string_view aName, std::string_view aValue) {
  fHidden += "      <input type=\"hidden\" name=\"" + EscapeHTML(aName) + "\" value=\"" +
             EscapeHTML(aValue) + "\" />\n";
}

// Puts a message into an already rendered page, above its existing sounds and rows. A page without
// the expected form and table comes back unchanged, so the message is then not shown.
std::string TTemplateBuilder::WithMessage(std::string_view aPage, std::string_view aType,
                                          std::string_view aCaption) {
  constexpr std::string_view kTable = "      <table>\n";
  // Both search texts must match what Render writes, indentation included. The hidden fields
  // between form and table cannot imitate the table tag, because their names and values are
  // escaped.
  const std::size_t form = aPage.find("    <form method=\"");
  const std::size_t table = form == std::string_view::npos ? form : aPage.find(kTable, form);
  if (table == std::string_view::npos) {
    return std::string(aPage);
  }
  // A separate builder makes the row and the sound; its buffers are read directly, since its
  // Render would wrap them in a whole page.
  TTemplateBuilder message;
  message.Msg(aType, aCaption);
  const std::size_t at = table + kTable.size();
  std::string page(aPage.substr(0, at));
  page += message.fAudios;
  page += message.fRows;
  page += aPage.substr(at);
  return page;
}

std::string TTemplateBuilder::Render() {
  // The ready sound is only for pages that have no other sound, so it does not play over a message
  // or a spoken text.
  if (fAudios.empty() && AudioOnReady) {
    AddAudio("/r/msg-ready.wav");
  }
  std::string content;
  content.reserve(fAudios.size() + fRows.size() + 96);
  content += "    <form method=\"";
  content += FormMethodText(FormMethod);
  content += "\">\n";
  content += fHidden;
  content += "      <table>\n";
  content += fAudios;
  content += fRows;
  content += "      </table>\n    </form>\n";
  // The buffers are already copied into the content, so clearing them lets the builder start the
  // next page empty. Settings such as FormMethod stay. If RenderFrame throws, the collected parts
  // are gone and must be added again.
  fHidden.clear();
  fRows.clear();
  fAudios.clear();
  return RenderFrame(content);
}

} // namespace quillet::render
