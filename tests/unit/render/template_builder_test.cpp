#include "render/template_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render_test_support.h"

namespace quillet::render {
namespace {

using test::ReadFixture;
using test::TableOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Expected markup of one sound. The source stands in it twice, for the audio element and for the
// old Internet Explorer fallback, and is inserted as given, so a caller passes it already escaped.
std::string Audio(const std::string& aSource) {
  return "  <audio autoplay=\"autoplay\">\n"
         "    <source src=\"" +
         aSource +
         "\" type=\"audio/wav\">\n"
         "    <!--[if lt IE 9]>\n"
         "    <bgsound src=\"" +
         aSource +
         "\" loop=\"1\">\n"
         "    <![endif]-->\n"
         "  </audio>\n";
}

// Adds the eight spaces and the line end that each table row has in the page; aText is the
// finished markup of the row.
std::string Row(const std::string& aText) {
  return "        " + aText + "\n";
}

// Expected markup of an input row. aName serves as both name and id, and a class is added to both
// cells. Nothing is encoded here: callers give the caption with entities and the name and value in
// the form an attribute should have.
std::string InputRow(const std::string& aCaption, const std::string& aName,
                     const std::string& aType, const std::string& aValue,
                     const std::string& aClass = "") {
  const std::string extra = aClass.empty() ? "" : " " + aClass;
  return Row("<tr><td style=\"width:50%\" class=\"input name" + extra + "\">" + aCaption +
             "</td><td style=\"width:50%\" class=\"input value" + extra + "\"><input name=\"" +
             aName + "\" id=\"" + aName + "\" type=\"" + aType + "\" size=\"9\" value=\"" + aValue +
             "\" autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" "
             "spellcheck=\"off\" /></td></tr>");
}

// One builder call, or a few, with the table it must produce. fName becomes part of the test name,
// so it has to be unique within the suite and may hold only letters, digits and underscores.
struct TRowCase {
  const char* fName;
  std::function<void(TTemplateBuilder&)> fAdd;
  std::string fExpectedTable; // audio elements and rows
};

// Carries the parameter only; each case gets a new builder in the test body, so no rows pass from
// one case to the next.
class BuilderRows : public ::testing::TestWithParam<TRowCase> {};

// Compares the table as a whole, so an extra row or sound fails as well as a wrong one.
TEST_P(BuilderRows, WritesTheRowExactly) {
  TTemplateBuilder builder;
  GetParam().fAdd(builder);
  EXPECT_EQ(TableOf(builder.Render()), GetParam().fExpectedTable);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BuilderRows,
    ::testing::Values(
        TRowCase{"Header", [](TTemplateBuilder& b) { b.Header("Lagerplätze"); },
                 Row("<tr><td colspan=\"2\" class=\"section\">Lagerpl&auml;tze</td></tr>")},
        TRowCase{"HeaderWithClass", [](TTemplateBuilder& b) { b.Header("Kopf", "big"); },
                 Row("<tr><td colspan=\"2\" class=\"section big\">Kopf</td></tr>")},
        TRowCase{"TextWithoutValue", [](TTemplateBuilder& b) { b.Text("Größe & Maß"); },
                 Row("<tr><td colspan=\"2\" class=\"label\">Gr&ouml;&szlig;e &amp; "
                     "Ma&szlig;</td></tr>")},
        TRowCase{"TextWithValue",
                 [](TTemplateBuilder& b) { b.Text("Menge", "12 <St>", true, "big"); },
                 Row("<tr><td class=\"label name big\">Menge</td><td class=\"label value "
                     "big\"><strong>12 &lt;St&gt;</strong></td></tr>")},
        TRowCase{
            "TextHTMLPassesThrough",
            [](TTemplateBuilder& b) {
              b.Text("Handbuch", "<a href=\"downloads.html\">Downloads</a>", false);
            },
            Row("<tr><td class=\"label name\">Handbuch</td><td class=\"label "
                "value\"><strong><a href=\"downloads.html\">Downloads</a></strong></td></tr>")},
        TRowCase{"TextHTMLEncoded",
                 [](TTemplateBuilder& b) { b.Text("<a href=\"downloads.html\">"); },
                 Row("<tr><td colspan=\"2\" class=\"label\">&lt;a "
                     "href=&quot;downloads.html&quot;&gt;</td></tr>")},
        TRowCase{"InputKeepsUmlautsInNameAndValue",
                 [](TTemplateBuilder& b) { b.Input("Größe", "größe", "Müller"); },
                 InputRow("Gr&ouml;&szlig;e", "größe", "text", "Müller")},
        TRowCase{"InputWithClass",
                 [](TTemplateBuilder& b) { b.Input("Menge", "qty", "", tbitText, "big"); },
                 InputRow("Menge", "qty", "text", "", "big")},
        TRowCase{"ButtonWithValue", [](TTemplateBuilder& b) { b.Button("Wählen", "pick", "3"); },
                 Row("<tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" "
                     "type=\"submit\" name=\"pick[3]\">W&auml;hlen</button></td></tr>")},
        TRowCase{"ButtonWithoutValue",
                 [](TTemplateBuilder& b) { b.Button("OK", "pick", "", "wide"); },
                 Row("<tr><td colspan=\"2\" class=\"button wide\"><button class=\"submit\" "
                     "type=\"submit\" name=\"pick\">OK</button></td></tr>")},
        TRowCase{"Image", [](TTemplateBuilder& b) { b.Image("/r/logo.png", "ignored"); },
                 Row("<tr><td colspan=\"2\"><center><img src=\"/r/logo.png\" "
                     "/></center></td></tr>")},
        TRowCase{"Error", [](TTemplateBuilder& b) { b.Error("Falscher Lagerort", "big"); },
                 Audio("/r/msg-error.wav") +
                     Row("<tr><td colspan=\"2\" class=\"msg big\"><div class=\"error\">Falscher "
                         "Lagerort</div></td></tr>")},
        TRowCase{"OtherMessageKind", [](TTemplateBuilder& b) { b.Msg("hint", "Tipp"); },
                 Audio("/r/msg-hint.wav") + Row("<tr><td colspan=\"2\" class=\"msg\"><div "
                                                "class=\"hint\">Tipp</div></td></tr>")},
        TRowCase{"RowsInCallOrderAudioFirst",
                 [](TTemplateBuilder& b) {
                   b.Header("A");
                   b.Warning("B");
                   b.Text("C");
                   b.Success("D");
                 },
                 Audio("/r/msg-warning.wav") + Audio("/r/msg-success.wav") +
                     Row("<tr><td colspan=\"2\" class=\"section\">A</td></tr>") +
                     Row("<tr><td colspan=\"2\" class=\"msg\"><div "
                         "class=\"warning\">B</div></td></tr>") +
                     Row("<tr><td colspan=\"2\" class=\"label\">C</td></tr>") +
                     Row("<tr><td colspan=\"2\" class=\"msg\"><div "
                         "class=\"success\">D</div></td></tr>")},
        TRowCase{"SpokenPromptIsAudioBeforeTheRows",
                 [](TTemplateBuilder& b) {
                   b.Text("C");
                   b.Audio("/t/8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B.wav");
                 },
                 Audio("/t/8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B.wav") +
                     Row("<tr><td colspan=\"2\" class=\"label\">C</td></tr>")}),
    [](const ::testing::TestParamInfo<TRowCase>& aInfo) { return aInfo.param.fName; });

// The browser's own number and date fields refuse or rewrite what was typed or scanned ("2.5",
// "2,5", "B-1002", "31.12.2026"): every field but a password is a text field, with a keyboard
// hint when the page handles input types.
struct TInputTypeCase {
  // The kind of input asked for, which need not be the type attribute written.
  TTemplateBuilderInputType fType;
  // When false, the keyboard hint is left out; the type attribute is the same either way.
  bool fHandleInputTypes;
  const char* fAttributes; // what stands between the id and the size
};

// Kept apart from BuilderRows because these cases differ in a setting of the builder and look at a
// part of the row only.
class BuilderInputTypes : public ::testing::TestWithParam<TInputTypeCase> {};

// Every kind gets the same value, a date with dots, which must arrive unchanged even in a number
// field.
TEST_P(BuilderInputTypes, WritesTheTypeAndKeyboard) {
  TTemplateBuilder builder;
  builder.HandleInputTypes = GetParam().fHandleInputTypes;
  builder.Input("Feld", "f", "31.12.2026", GetParam().fType);
  const std::string table = TableOf(builder.Render());
  // fAttributes is matched between the id and the size with nothing else around it. An unexpected
  // inputmode therefore breaks the match, which is how the cases without a hint are checked.
  EXPECT_THAT(table, HasSubstr("<input name=\"f\" id=\"f\"" + std::string(GetParam().fAttributes) +
                               " size=\"9\" value=\"31.12.2026\" autocomplete=\"off\""));
  // The match above finds one field; these two lines make sure that the browser's own types appear
  // nowhere in the table.
  EXPECT_THAT(table, Not(HasSubstr("type=\"number\"")));
  EXPECT_THAT(table, Not(HasSubstr("type=\"date\"")));
}

// Each of the five kinds is run with the setting on and off. Only number, integer and date change,
// by losing their inputmode; a password remains a password field in both runs, so what is typed
// stays hidden.
INSTANTIATE_TEST_SUITE_P(
    Types, BuilderInputTypes,
    ::testing::Values(TInputTypeCase{tbitText, true, " type=\"text\""},
                      TInputTypeCase{tbitNumber, true, " type=\"text\" inputmode=\"decimal\""},
                      TInputTypeCase{tbitInteger, true, " type=\"text\" inputmode=\"numeric\""},
                      TInputTypeCase{tbitDate, true, " type=\"text\" inputmode=\"numeric\""},
                      TInputTypeCase{tbitPassword, true, " type=\"password\""},
                      TInputTypeCase{tbitText, false, " type=\"text\""},
                      TInputTypeCase{tbitNumber, false, " type=\"text\""},
                      TInputTypeCase{tbitInteger, false, " type=\"text\""},
                      TInputTypeCase{tbitDate, false, " type=\"text\""},
                      TInputTypeCase{tbitPassword, false, " type=\"password\""}));

struct TAudioCase {
  const char* fName;
  bool fAudioOnReady;
  std::function<void(TTemplateBuilder&)> fAdd;
  std::vector<std::string> fSources;
};

// Rows are not compared in this suite, so a case may add whichever row it needs to set off a
// sound.
class BuilderAudio : public ::testing::TestWithParam<TAudioCase> {};

TEST_P(BuilderAudio, PlaysTheExpectedSounds) {
  TTemplateBuilder builder;
  builder.AudioOnReady = GetParam().fAudioOnReady;
  GetParam().fAdd(builder);
  const std::string table = TableOf(builder.Render());
  std::string expected;
  for (const auto& source : GetParam().fSources) {
    expected += Audio(source);
  }
  EXPECT_EQ(table.substr(0, table.find("        <tr>")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, BuilderAudio,
    ::testing::Values(
        TAudioCase{"NothingWithoutReady", false, [](TTemplateBuilder&) {}, {}},
        TAudioCase{"ReadyOnAQuietPage",
                   true,
                   [](TTemplateBuilder& b) { b.Text("x"); },
                   {"/r/msg-ready.wav"}},
        TAudioCase{"MessageReplacesReady",
                   true,
                   [](TTemplateBuilder& b) { b.Info("x"); },
                   {"/r/msg-info.wav"}},
        TAudioCase{"MessagesWithoutReady",
                   false,
                   [](TTemplateBuilder& b) {
                     b.Error("x");
                     b.Warning("y");
                   },
                   {"/r/msg-error.wav", "/r/msg-warning.wav"}},
        // An environment that does not speak, or a prompt without text, hands over no URL.
        TAudioCase{
            "NoSpokenPrompt", true, [](TTemplateBuilder& b) { b.Audio(""); }, {"/r/msg-ready.wav"}},
        TAudioCase{"SpokenPromptReplacesReady",
                   true,
                   [](TTemplateBuilder& b) { b.Audio("/t/8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B.wav"); },
                   {"/t/8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B.wav"}}),
    [](const ::testing::TestParamInfo<TAudioCase>& aInfo) { return aInfo.param.fName; });

TEST(Builder, LoginPageMatchesFixture) {
  TTemplateBuilder builder;
  builder.Title = "Lager - Anmeldung";
  builder.BodyClass = "lager";
  builder.Focus = "user";
  builder.ShowFooter = true;
  builder.UserAgent.Device.Typ = http::TDeviceType::dtDesktop;
  builder.UserAgent.OS.Typ = http::TOSType::osWindows;
  builder.FormMethod = tbfmPost;
  builder.AudioOnReady = true;
  builder.HandleInputTypes = true;
  builder.Header("Anmeldung");
  builder.Warning("Kennwort läuft bald ab");
  builder.Input("Benutzer", "user", "müller", tbitText);
  builder.Input("Kennwort", "password", "", tbitPassword);
  builder.Button("Anmelden", "login", "");
  builder.Text("Server", "NAV");
  EXPECT_EQ(builder.Render(), ReadFixture("builder-login.html"));
}

// One builder may serve several pages in a row. Render clears what belongs to a single page, while
// settings such as AudioOnReady and FormMethod last until they are changed.
TEST(Builder, RenderEmptiesRowsAndAudioButKeepsSettings) {
  TTemplateBuilder builder;
  builder.AudioOnReady = true;
  builder.FormMethod = tbfmPost;
  builder.Error("x");
  builder.Text("y");
  // This page has the error sound only, as a message takes the place of the ready sound.
  const std::string first = builder.Render();
  EXPECT_NE(first.find("msg-error.wav"), std::string::npos);
  // Rendered without any new call in between, so whatever is in its table comes from the settings
  // alone.
  const std::string second = builder.Render();
  EXPECT_NE(second.find("<form method=\"post\">"), std::string::npos);
  // The ready sound again (no other audio any more), and no rows.
  EXPECT_EQ(TableOf(second), Audio("/r/msg-ready.wav"));
}

// Neither a form method, a body class nor a row is set. The class attribute is then written empty,
// and the table keeps its opening and closing lines, which TableOf relies on.
TEST(Builder, FormMethodGetByDefault) {
  TTemplateBuilder builder;
  const std::string page = builder.Render();
  EXPECT_NE(page.find("  <body class=\"\" onload=\"DoBodyLoad()\">\n\n"
                      "    <form method=\"get\">\n"
                      "      <table>\n"
                      "      </table>\n"
                      "    </form>\n"
                      "  </body>\n"
                      "</html>\n"),
            std::string::npos);
}

// Captions, values and texts from NAV are text: template tags in them must neither change nor
// break the page.
TEST(Builder, TemplateTagsInContentStayText) {
  // Includes an opening without its end, an end without its opening, a name the frame itself uses,
  // and a change of the tag delimiters. A template engine that read the rows as template text
  // would fail on some of these and drop or replace others.
  const std::vector<std::string> tags = {"{{",
                                         "{{#x}}",
                                         "{{/x}}",
                                         "{{^title}}",
                                         "{{title}}",
                                         "{{> header}}",
                                         "{{{CompanyName}}}",
                                         "{{=<% %>=}}"};
  for (const auto& tag : tags) {
    SCOPED_TRACE(tag);
    TTemplateBuilder builder;
    builder.Title = "T";
    builder.Header(tag);
    builder.Msg("info", tag);
    // The same text goes in once unencoded and once encoded, so both forms are looked for below.
    // They differ only for tags with "<" or ">": "{{> header}}" turns into "{{&gt; header}}",
    // while "{{title}}" looks the same in both.
    builder.Text(tag, tag, false);
    builder.Text(tag, tag, true);
    builder.Input(tag, "n", tag);
    builder.Button(tag, "b", tag);
    // Declared outside the macro because the checks below still need the page. The assertion ends
    // the test on an exception, since there would be no page to search.
    std::string page;
    ASSERT_NO_THROW(page = builder.Render());
    // Cell text and attribute values are encoded by different functions. They agree on these tags,
    // but EncodeText also turns umlauts into entities, which EscapeHTML leaves alone.
    const std::string encoded = TTemplate::EncodeText(tag);
    const std::string attribute = EscapeHTML(tag);
    EXPECT_NE(page.find("class=\"section\">" + encoded + "</td>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"info\">" + encoded + "</div>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"label name\">" + tag + "</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"label name\">" + encoded + "</td>"), std::string::npos);
    EXPECT_NE(page.find("<strong>" + tag + "</strong>"), std::string::npos);
    EXPECT_NE(page.find("value=\"" + attribute + "\""), std::string::npos);
    EXPECT_NE(page.find("name=\"b[" + attribute + "]\">" + encoded + "</button>"),
              std::string::npos);
    // The frame around the rows is intact.
    EXPECT_NE(page.find("<title>T</title>"), std::string::npos);
    // The end of the page shows that no tag in a row swallowed what follows the table.
    EXPECT_NE(page.find("      </table>\n    </form>\n  </body>\n</html>\n"), std::string::npos);
  }
}

// Same shape as TRowCase, for arguments that end up inside an attribute.
struct TAttributeCase {
  const char* fName;
  std::function<void(TTemplateBuilder&)> fAdd;
  std::string fExpectedTable;
};

// A suite of its own, so that a failure points to the escaping and not to the layout of a row.
class BuilderAttributes : public ::testing::TestWithParam<TAttributeCase> {};

// Only the comparison of the full table shows that a quote has not ended its attribute early and
// started a new one.
TEST_P(BuilderAttributes, EscapesAttributeValues) {
  TTemplateBuilder builder;
  GetParam().fAdd(builder);
  EXPECT_EQ(TableOf(builder.Render()), GetParam().fExpectedTable);
}

// Each case carries a double quote, the character that would close the attribute. The class x"
// onclick="y must come out as x&quot; onclick=&quot;y, one long value and no event handler. A
// message kind needs this in two places, as it is written both into the address of the sound and
// into the class of the div.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderAttributes,
    ::testing::Values(
        TAttributeCase{
            "InputNameAndValue",
            [](TTemplateBuilder& b) { b.Input("C", "a\"b<c>&d", "\"><script>x</script>"); },
            InputRow("C", "a&quot;b&lt;c&gt;&amp;d", "text",
                     "&quot;&gt;&lt;script&gt;x&lt;/script&gt;")},
        TAttributeCase{"ClassArgument",
                       [](TTemplateBuilder& b) { b.Header("H", "x\" onclick=\"y"); },
                       Row("<tr><td colspan=\"2\" class=\"section x&quot; "
                           "onclick=&quot;y\">H</td></tr>")},
        TAttributeCase{
            "ButtonNameAndValue", [](TTemplateBuilder& b) { b.Button("B", "p\"", "<1>&"); },
            Row("<tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" "
                "type=\"submit\" name=\"p&quot;[&lt;1&gt;&amp;]\">B</button></td></tr>")},
        TAttributeCase{"ImageSource",
                       [](TTemplateBuilder& b) { b.Image("/r/a.png\" onerror=\"x&y"); },
                       Row("<tr><td colspan=\"2\"><center><img src=\"/r/a.png&quot; "
                           "onerror=&quot;x&amp;y\" /></center></td></tr>")},
        TAttributeCase{"MessageKind", [](TTemplateBuilder& b) { b.Msg("a\"b", "M"); },
                       Audio("/r/msg-a&quot;b.wav") +
                           Row("<tr><td colspan=\"2\" class=\"msg\"><div "
                               "class=\"a&quot;b\">M</div></td></tr>")}),
    [](const ::testing::TestParamInfo<TAttributeCase>& aInfo) { return aInfo.param.fName; });

// Compares a page with a hidden field to one without. The field stands between the form tag and
// the table, so it is sent with the form but is no part of what TableOf returns.
TEST(BuilderHidden, FieldsFollowTheFormTagAndNoneLeavesThePageAsBefore) {
  TTemplateBuilder plain;
  plain.Text("T");
  const std::string without = plain.Render();
  EXPECT_EQ(without.find("type=\"hidden\""), std::string::npos);

  // The quote in the value shows that hidden values are escaped like other attributes.
  TTemplateBuilder builder;
  builder.Hidden("token", "A\"B");
  builder.Text("T");
  const std::string page = builder.Render();
  EXPECT_NE(page.find("    <form method=\"get\">\n"
                      "      <input type=\"hidden\" name=\"token\" value=\"A&quot;B\" />\n"
                      "      <table>\n"),
            std::string::npos)
      << page;
  // A hidden field must not add a row or shift the others.
  EXPECT_EQ(TableOf(page), TableOf(without));
  // A second page of the same builder has no hidden field of the first.
  EXPECT_EQ(builder.Render().find("type=\"hidden\""), std::string::npos);
}

TEST(BuilderWithMessage, PutsTheMessageAndItsSoundAtTheTopOfTheTable) {
  TTemplateBuilder builder;
  builder.Header("H");
  builder.Audio(""); // no spoken prompt: no audio
  const std::string page = builder.Render();
  const std::string noticed = TTemplateBuilder::WithMessage(page, "warning", "Bitte erneut.");
  EXPECT_EQ(TableOf(noticed),
            Audio("/r/msg-warning.wav") +
                Row("<tr><td colspan=\"2\" class=\"msg\"><div class=\"warning\">Bitte "
                    "erneut.</div></td></tr>") +
                Row("<tr><td colspan=\"2\" class=\"section\">H</td></tr>"));
  // Everything around the table stays as it was.
  EXPECT_EQ(noticed.size() - TableOf(noticed).size(), page.size() - TableOf(page).size());
  EXPECT_EQ(TTemplateBuilder::WithMessage("no page", "warning", "x"), "no page");
}

} // namespace
} // namespace quillet::render
