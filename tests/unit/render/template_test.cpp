#include "render/template.h"
#include "render/template_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "render_test_support.h"

namespace quillet::render {
namespace {

using http::TDeviceType;
using http::TOSType;
using test::ReadFixture;

// The frame alone, around a fixed piece of content.
std::string RenderFrameOf(const TTemplate& aTemplate) {
  // Takes the base class, so a builder can be passed without its rows, form or sounds coming into
  // play.
  return aTemplate.RenderFrame("<p>content</p>\n");
}

// Sets the title and body class that the frame tests share. The footer, focus and indicator stay
// at their defaults unless a test changes them.
TTemplateBuilder MakeFrame(TDeviceType aDevice, TOSType aOS) {
  TTemplateBuilder frame;
  frame.Title = "Anmeldung";
  frame.BodyClass = "lager";
  frame.UserAgent.Device.Typ = aDevice;
  frame.UserAgent.OS.Typ = aOS;
  return frame;
}

// One terminal with its settings and the fixture expected for it. An empty string stands for a
// setting that is not used.
struct TFrameCase {
  const char* fName;
  TDeviceType fDevice;
  TOSType fOS;
  const char* fFocus;
  bool fShowFooter;
  const char* fIndicator;
  const char* fCSS;
  const char* fTopImage;
  const char* fBackgroundImage;
  const char* fFixture;
};

class FrameFixture : public ::testing::TestWithParam<TFrameCase> {};

// Compares the complete frame, so anything that shows up for the wrong terminal is found too.
TEST_P(FrameFixture, RendersHeadAndBodyExactly) {
  const TFrameCase& c = GetParam();
  TTemplateBuilder frame = MakeFrame(c.fDevice, c.fOS);
  frame.Focus = c.fFocus;
  frame.ShowFooter = c.fShowFooter;
  frame.Indicator = c.fIndicator;
  frame.CSSFilename = c.fCSS;
  frame.Logo.TopFilename = c.fTopImage;
  frame.Logo.BackgroundFilename = c.fBackgroundImage;
  EXPECT_EQ(RenderFrameOf(frame), ReadFixture(c.fFixture));
}

// The iPhone case sets an indicator with the footer off. Windows CE is run with and without a
// focused field, and the two have separate fixtures.
INSTANTIATE_TEST_SUITE_P(
    Terminals, FrameFixture,
    ::testing::Values(TFrameCase{"Desktop", TDeviceType::dtDesktop, TOSType::osWindows, "", false,
                                 "", "", "", "", "frame-desktop.html"},
                      TFrameCase{"AndroidTablet", TDeviceType::dtTablet, TOSType::osAndroid, "user",
                                 true, "TEST", "/lager/css-lager.css", "/lager/logo-lager.png", "",
                                 "frame-android-tablet.html"},
                      TFrameCase{"IPhone", TDeviceType::dtMobile, TOSType::osIOS, "barcode", false,
                                 "TEST", "", "", "", "frame-iphone.html"},
                      TFrameCase{"WindowsCEWithFocus", TDeviceType::dtHandheld,
                                 TOSType::osWindowsCE, "user", true, "", "", "",
                                 "/lager/logo-back.png", "frame-wince-focus.html"},
                      TFrameCase{"WindowsCEWithoutFocus", TDeviceType::dtHandheld,
                                 TOSType::osWindowsCE, "", true, "", "", "", "/lager/logo-back.png",
                                 "frame-wince-nofocus.html"}),
    [](const ::testing::TestParamInfo<TFrameCase>& aInfo) { return aInfo.param.fName; });

TEST(Frame, AppleDevicesGetTheAppleBlockAndNeverTheAndroidIcon) {
  for (const TDeviceType device : {TDeviceType::dtTablet, TDeviceType::dtMobile}) {
    const std::string page = RenderFrameOf(MakeFrame(device, TOSType::osIOS));
    EXPECT_NE(page.find("apple-mobile-web-app-capable"), std::string::npos);
    EXPECT_EQ(page.find("android-icon-192x192"), std::string::npos);
  }
  // An iPad is a tablet: the tablet style sheet, still without the Android block.
  const std::string ipad = RenderFrameOf(MakeFrame(TDeviceType::dtTablet, TOSType::osIOS));
  // The quote after the version closes the attribute, so nothing may follow the number. The
  // version is written out here and changes with the style sheet's.
  EXPECT_NE(ipad.find("/r/style-tablet.css?v=1.12\""), std::string::npos);
  EXPECT_EQ(ipad.find("/r/style.css"), std::string::npos);
}

TEST(Frame, AndroidPhoneGetsTheMobileBlockAndTheHandheldStyleSheet) {
  const std::string page = RenderFrameOf(MakeFrame(TDeviceType::dtMobile, TOSType::osAndroid));
  EXPECT_NE(page.find("<meta name=\"mobile-web-app-capable\" content=\"yes\">"), std::string::npos);
  EXPECT_NE(page.find("/r/style.css?v=1.12\""), std::string::npos);
  EXPECT_EQ(page.find("style-tablet"), std::string::npos);
  // Covers both the Apple meta tags and the Apple touch icons.
  EXPECT_EQ(page.find("apple-"), std::string::npos);
}

TEST(Frame, WithoutFooterOnlyTheClosingTagsFollowTheContent) {
  TTemplateBuilder frame = MakeFrame(TDeviceType::dtDesktop, TOSType::osWindows);
  frame.Indicator = "TEST";
  const std::string page = RenderFrameOf(frame);
  const std::string tail = "<p>content</p>\n  </body>\n</html>\n";
  // On a shorter page the subtraction below would wrap around and substr would throw.
  ASSERT_GE(page.size(), tail.size());
  EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
  // The indicator is part of the footer, so it must vanish with it.
  EXPECT_EQ(page.find("TEST"), std::string::npos);
}

// The indicator adds a second class and a line of its own inside the footer. The text with version
// and year is spelled out in both expectations, so both change with it.
TEST(Frame, FooterWithAndWithoutIndicator) {
  TTemplateBuilder frame = MakeFrame(TDeviceType::dtDesktop, TOSType::osWindows);
  frame.ShowFooter = true;
  EXPECT_NE(RenderFrameOf(frame).find("<p>content</p>\n"
                                      "    <div class=\"footer\" id=\"footer\">\n"
                                      "       Quillet 1.12.0<br />Copyright (c) 2026 Fennick\n"
                                      "          </div>\n"
                                      "  </body>\n</html>\n"),
            std::string::npos);
  frame.Indicator = "TEST";
  EXPECT_NE(RenderFrameOf(frame).find("<p>content</p>\n"
                                      "    <div class=\"footer, indicator\" id=\"footer\">\n"
                                      "       Quillet 1.12.0<br />Copyright (c) 2026 Fennick\n"
                                      "      <br /><strong>TEST</strong>    </div>\n"
                                      "  </body>\n</html>\n"),
            std::string::npos);
}

// Each setting holds characters that would break out of its place: a tag, an attribute or a script
// string. Braces stay as they are, since values must not be read as template.
TEST(Frame, SettingsAreWrittenEscapedAndNeverReadAsTemplate) {
  TTemplateBuilder frame = MakeFrame(TDeviceType::dtDesktop, TOSType::osWindows);
  frame.Title = "Menge < 5 & 'Lager' {{CompanyName}}";
  frame.BodyClass = "x\" onload=\"alert(1)";
  // Goes into a script, where entities do not help. Quote, brackets and semicolon therefore become
  // \x22, \x28, \x29 and \x3B.
  frame.Focus = "a\");alert(\"";
  frame.ShowFooter = true;
  frame.Indicator = "<b>{{#x}}";
  frame.CSSFilename = "/a.css\"><script>";
  const std::string page = RenderFrameOf(frame);
  // Only & " < > are escaped; the apostrophe stays (HTML 4 browsers know no &apos;).
  EXPECT_NE(page.find("<title>Menge &lt; 5 &amp; 'Lager' {{CompanyName}}</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<body class=\"x&quot; onload=&quot;alert(1)\" onload=\"DoBodyLoad()\">"),
            std::string::npos);
  EXPECT_NE(page.find("document.getElementById(\"a\\x22\\x29\\x3Balert\\x28\\x22\") || "),
            std::string::npos);
  EXPECT_NE(page.find("<strong>&lt;b&gt;{{#x}}</strong>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/a.css&quot;&gt;&lt;script&gt;\""), std::string::npos);
}

// Control characters in a page's texts are the texts' own: the frame writes them as they are
// (escaping the four characters only), whichever sections the page shows.
TEST(Frame, ControlCharactersInTextsStayAsTheyAre) {
  const std::string text = "\x01"
                           "A&\x02\x01"
                           "B&amp;\x02";
  for (const bool footer : {false, true}) {
    TTemplateBuilder frame = MakeFrame(TDeviceType::dtDesktop, TOSType::osWindows);
    frame.Title = text;
    frame.ShowFooter = footer;
    frame.Indicator = text;
    const std::string page = RenderFrameOf(frame);
    const std::string escaped = "\x01"
                                "A&amp;\x02\x01"
                                "B&amp;amp;\x02";
    EXPECT_NE(page.find("<title>" + escaped + "</title>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<strong>" + escaped + "</strong>") != std::string::npos, footer) << page;
  }
}

// NAV names the focused field; the name is written into two string literals of the script.
TEST(Frame, TheFocusedNameIsEscapedForTheScript) {
  const struct {
    const char* Name;
    const char* Literal;
  } cases[] = {
      {"menge", "menge"},
      {"lager.fach-1_a b", "lager.fach-1_a b"},
      {"pfad\\", "pfad\\x5C"}, // a trailing backslash would escape the closing quote
      {"a\"b'c", "a\\x22b\\x27c"},
      {"</script><b>", "\\x3C\\x2Fscript\\x3E\\x3Cb\\x3E"},
      {"a&amp;b", "a\\x26amp\\x3Bb"}, // no entity: a script reads it literally
      {"line\nbreak\r", "line\\x0Abreak\\x0D"},
      {"Gr\u00f6\u00dfe", "Gr\u00f6\u00dfe"},
      {"x\u2028y\u2029", "x\\u2028y\\u2029"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTemplateBuilder frame = MakeFrame(TDeviceType::dtDesktop, TOSType::osWindows);
    frame.Focus = c.Name;
    const std::string page = RenderFrameOf(frame);
    const std::string literal = std::string("\"") + c.Literal + "\"";
    const std::string lookup = "document.getElementById(" + literal +
                               ") || document.getElementsByName(" + literal + ")[0]";
    // The lookup tries the id first and then the name. It is written at two places in the page,
    // and both need the same escaping.
    EXPECT_NE(page.find("(" + lookup + ").focus();"), std::string::npos) << page;
    EXPECT_NE(page.find("var target = " + lookup + ";"), std::string::npos) << page;
  }
}

// Four threads copy one frame and render it 50 times each, to show up state shared between
// renderings.
TEST(Frame, RendersTheSameOnConcurrentThreads) {
  TTemplateBuilder frame = MakeFrame(TDeviceType::dtHandheld, TOSType::osWindowsCE);
  frame.Focus = "user";
  frame.ShowFooter = true;
  frame.Logo.BackgroundFilename = "/lager/logo-back.png";
  const std::string expected = ReadFixture("frame-wince-focus.html");
  // Sized before the threads start and never resized, so the references they hold stay valid. Each
  // thread writes only its own element.
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&frame, &result] {
      for (int i = 0; i < 50; ++i) {
        const TTemplateBuilder copy = frame;
        result = RenderFrameOf(copy);
        if (result != RenderFrameOf(copy)) {
          // Can never equal the fixture, so the check after the join reports it from the main
          // thread.
          result = "differs";
          return;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    EXPECT_EQ(result, expected);
  }
}

// A text in UTF-8 and the entities expected for it.
struct TEncodeCase {
  const char* fText;
  const char* fExpected;
};

class EncodeText : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(EncodeText, ProducesEntities) {
  EXPECT_EQ(TTemplate::EncodeText(GetParam().fText), GetParam().fExpected);
}

// Only the seven German letters get a named entity; "é" stays. "ä" is C3 A4 and "É" is C3 89, so
// the second byte has to decide. A C3 at the very end must not lead to a read past the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeText,
    ::testing::Values(
        TEncodeCase{"Größe & <Maß>", "Gr&ouml;&szlig;e &amp; &lt;Ma&szlig;&gt;"},
        TEncodeCase{"café", "café"}, TEncodeCase{"", ""},
        TEncodeCase{"äöüÄÖÜß", "&auml;&ouml;&uuml;&Auml;&Ouml;&Uuml;&szlig;"},
        TEncodeCase{"\"x\" 'y'", "&quot;x&quot; 'y'"},
        // Already encoded text is encoded again: a caption is text, never HTML.
        TEncodeCase{"&auml;", "&amp;auml;"},
        // Other characters after the same lead byte, and a cut-off lead byte, stay as they are.
        TEncodeCase{"ÉÀ", "ÉÀ"}, TEncodeCase{"a\xC3", "a\xC3"},
        TEncodeCase{"{{#x}} {{/y}}", "{{#x}} {{/y}}"}));

// Unlike EncodeText this leaves "ä" alone. The ampersand of an entity it has just written is not
// escaped again: "<" gives "&lt;", not "&amp;lt;".
TEST(EscapeHTML, EscapesExactlyTheFourCharacters) {
  EXPECT_EQ(EscapeHTML("a&b\"c<d>e'f ä"), "a&amp;b&quot;c&lt;d&gt;e'f ä");
  EXPECT_EQ(EscapeHTML(""), "");
}

} // namespace
} // namespace quillet::render
