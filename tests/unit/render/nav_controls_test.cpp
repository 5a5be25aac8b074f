#include "render/nav_controls.h"

#include "support/env_var.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace quillet::render {
namespace {

template <class T>
T& Add(nav::TDynamicsNAVControls& aControls, const std::string& aName,
       const std::string& aCaption) {
  auto control = std::make_unique<T>();
  control->Name = aName;
  control->Caption = aCaption;
  T& ref = *control;
  aControls.push_back(std::move(control));
  return ref;
}

// Positions of the texts in the page, which must be increasing.
void ExpectInOrder(const std::string& aPage, const std::vector<std::string>& aTexts) {
  std::size_t last = 0;
  for (const auto& text : aTexts) {
    const std::size_t pos = aPage.find(text, last);
    ASSERT_NE(pos, std::string::npos) << text << "\n" << aPage;
    last = pos + text.size();
  }
}

bool NoPrint(const std::filesystem::path&, const std::string&, bool) {
  throw std::logic_error("nothing should be printed");
}

// Keeps the messages of the failures reported, and answers a terminal text for each.
struct TReported {
  std::vector<std::string> Messages;
  TReportFailure Reporter() {
    return [this](const std::exception& aError) {
      Messages.push_back(aError.what());
      return std::string("Gemeldet: ") + aError.what();
    };
  }
};

std::string NoFailure(const std::exception& aError) {
  ADD_FAILURE() << "unexpected failure: " << aError.what();
  return {};
}

TEST(RenderControls, EveryKindInOrderAndTheFirstInputTakesTheFocus) {
  nav::TDynamicsNAVControls controls;
  Add<nav::TDynamicsNAVControlHeader>(controls, "", "Wareneingang").Class = "title";
  auto& label = Add<nav::TDynamicsNAVControlLabel>(controls, "", "Lager \xC3\xBC");
  label.Value = "HAUPT";
  Add<nav::TDynamicsNAVControlLabel>(controls, "", "Nur Text");
  Add<nav::TDynamicsNAVControlInput>(controls, "qty", "Menge").Typ = "Dec";
  auto& loc = Add<nav::TDynamicsNAVControlInput>(controls, "loc", "Platz");
  loc.Value = "A-01";
  Add<nav::TDynamicsNAVControlMessage>(controls, "", "Achtung").Typ = "warning";
  Add<nav::TDynamicsNAVControlAction>(controls, "ok", "Weiter").Value = "3";

  TTemplateBuilder page;
  page.HandleInputTypes = true;
  RenderControls(page, controls, {}, NoPrint, NoFailure);
  EXPECT_EQ(page.Focus, "qty");
  const std::string html = page.Render();
  ExpectInOrder(html, {"<audio", "/r/msg-warning.wav", "</audio>",
                       "class=\"section title\">Wareneingang<",
                       "class=\"label name\">Lager &uuml;</td><td class=\"label value\">"
                       "<strong>HAUPT</strong>",
                       "colspan=\"2\" class=\"label\">Nur Text<",
                       "name=\"qty\" id=\"qty\" type=\"text\" inputmode=\"decimal\"",
                       "name=\"loc\" id=\"loc\" type=\"text\" size=\"9\" value=\"A-01\"",
                       "<div class=\"warning\">Achtung</div>", "name=\"ok[3]\">Weiter<"});
}

TEST(RenderControls, AnActionBeforeAnInputTakesTheFocus) {
  nav::TDynamicsNAVControls controls;
  Add<nav::TDynamicsNAVControlAction>(controls, "ok", "OK");
  Add<nav::TDynamicsNAVControlInput>(controls, "qty", "Menge");
  TTemplateBuilder page;
  RenderControls(page, controls, {}, NoPrint, NoFailure);
  EXPECT_EQ(page.Focus, "ok");
}

TEST(RenderControls, InputTypes) {
  const struct {
    const char* Text;
    TTemplateBuilderInputType Type;
  } cases[] = {{"Text", tbitText},         {"Dec", tbitNumber}, {"Date", tbitDate},
               {"Password", tbitPassword}, {"dec", tbitText},   {"", tbitText},
               {"Number", tbitText}};
  for (const auto& c : cases)
    EXPECT_EQ(InputTypeOf(c.Text), c.Type) << c.Text;
}

TEST(RenderControls, PrintControls) {
  nav::TDynamicsNAVControls controls;
  auto& print = Add<nav::TDynamicsNAVControlPrint>(controls, "lieferschein", "");
  print.PDFFileName = "/daten/lieferschein.pdf";
  print.PrinterName = "Lager1";
  print.FitPage = false;

  std::vector<std::string> printed;
  const auto printer = [&](bool aLoads) {
    return [&, aLoads](const std::filesystem::path& aFile, const std::string& aPrinter, bool aFit) {
      printed.push_back(aFile.string() + "|" + aPrinter + "|" + (aFit ? "fit" : "none"));
      return aLoads;
    };
  };

  TTemplateBuilder printedPage;
  RenderControls(printedPage, controls, {{"Gedruckt."}}, printer(true), NoFailure);
  EXPECT_EQ(printed, (std::vector<std::string>{"/daten/lieferschein.pdf|Lager1|fit"}));
  EXPECT_EQ(printedPage.Focus, "");
  EXPECT_EQ(printedPage.Render().find("<tr>"), std::string::npos);

  TTemplateBuilder brokenPage;
  RenderControls(brokenPage, controls, {}, printer(false), NoFailure);
  EXPECT_NE(brokenPage.Render().find(
                "<div class=\"error\">Ausdruck der PDF-Datei &quot;/daten/lieferschein.pdf&quot; "
                "auf Drucker &quot;Lager1&quot; nicht m&ouml;glich!</div>"),
            std::string::npos);
  EXPECT_EQ(PrintErrorText("a.pdf", "P"),
            "Ausdruck der PDF-Datei \"a.pdf\" auf Drucker \"P\" nicht m\xC3\xB6glich!");
}

// NAV has answered when the page is built: a print the print system refuses, or a spoken prompt
// that cannot be written, is reported and the page still shows everything NAV sent.
TEST(RenderControls, FailuresAfterNavAnsweredKeepItsAnswer) {
  nav::TDynamicsNAVControls controls;
  Add<nav::TDynamicsNAVControlMessage>(controls, "", "Wareneingang gebucht.").Typ = "success";
  auto& print = Add<nav::TDynamicsNAVControlPrint>(controls, "lieferschein", "");
  print.PDFFileName = "/daten/lieferschein.pdf";
  print.PrinterName = "Lager1";
  Add<nav::TDynamicsNAVControlAction>(controls, "weiter", "Weiter");

  TReported printFailures;
  TTemplateBuilder refused;
  RenderControls(
      refused, controls, {},
      [](const std::filesystem::path&, const std::string&, bool) -> bool {
        throw std::runtime_error("refused");
      },
      printFailures.Reporter());
  EXPECT_EQ(printFailures.Messages, std::vector<std::string>{"refused"});
  ExpectInOrder(refused.Render(),
                {"<div class=\"success\">Wareneingang gebucht.</div>",
                 "<div class=\"error\">Gemeldet: refused</div>", "name=\"weiter\">Weiter<"});

  // The temporary folder cannot take the prompt (here: its place is below a plain file).
  quillet::test::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  const quillet::test::TScopedEnv tmp("TMPDIR", (dir.Path() / "file" / "tmp").c_str());
  TReported speechFailures;
  TTemplateBuilder silent;
  silent.AudioOnSpeech = true;
  RenderControls(
      silent, controls, {{"Gebucht."}},
      [](const std::filesystem::path&, const std::string&, bool) { return true; },
      speechFailures.Reporter());
  EXPECT_EQ(speechFailures.Messages.size(), 1u);
  const std::string page = silent.Render();
  EXPECT_EQ(page.find("/t/"), std::string::npos) << page;
  EXPECT_EQ(page.find("Gemeldet"), std::string::npos) << page;
  ExpectInOrder(page, {"Wareneingang gebucht.</div>", "name=\"weiter\">Weiter<"});
}

} // namespace
} // namespace quillet::render
