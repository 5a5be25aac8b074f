#include "app/step_effects.h"
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "env/published_media.h"
#include "support/control_list.h"
#include "support/recorded_server_events.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace quillet::app {
namespace {

using namespace std::chrono_literals;
using render::TTemplateBuilder;

using test::ExpectInOrder;

std::string NoSpeech(const std::string&) {
  return {};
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

// The page of an app step: its effects first, then the rendering.
std::string StepPage(const nav::TDynamicsNAVControls& aControls,
                     const nav::TDynamicsNAVAudios& aAudios, const TPrintPDF& aPrintPDF,
                     const TSpeak& aSpeak, const TReportFailure& aReportFailure,
                     std::string* aFocus = nullptr) {
  TTemplateBuilder page;
  render::RenderControls(page, aControls,
                         RunStepEffects(aControls, aAudios, aPrintPDF, aSpeak, aReportFailure));
  if (aFocus != nullptr)
    *aFocus = page.Focus;
  return page.Render();
}

TEST(StepEffects, PrintControls) {
  nav::TDynamicsNAVControls controls;
  auto& print = test::AddControl<nav::TDynamicsNAVControlPrint>(controls, "lieferschein", "");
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

  std::string focus = "unset";
  const std::string printedPage =
      StepPage(controls, {{"Gedruckt."}}, printer(true), NoSpeech, NoFailure, &focus);
  EXPECT_EQ(printed, (std::vector<std::string>{"/daten/lieferschein.pdf|Lager1|fit"}));
  EXPECT_EQ(focus, "");
  EXPECT_EQ(printedPage.find("<tr>"), std::string::npos);

  const std::string brokenPage = StepPage(controls, {}, printer(false), NoSpeech, NoFailure);
  EXPECT_NE(brokenPage.find(
                "<div class=\"error\">Ausdruck der PDF-Datei &quot;/daten/lieferschein.pdf&quot; "
                "auf Drucker &quot;Lager1&quot; nicht m&ouml;glich!</div>"),
            std::string::npos);
  EXPECT_EQ(PrintErrorText("a.pdf", "P"),
            "Ausdruck der PDF-Datei \"a.pdf\" auf Drucker \"P\" nicht m\xC3\xB6glich!");
}

// The prompts are spoken before the page is built, in NAV's order, each once; the page plays
// what was made and leaves out what was not.
TEST(StepEffects, SpokenPromptsInOrder) {
  std::vector<std::string> spoken;
  const auto speak = [&](const std::string& aText) -> std::string {
    spoken.push_back(aText);
    return aText == "leise" ? "" : "/t/" + aText + ".wav";
  };
  const render::TControlEffects effects =
      RunStepEffects({}, {{"eins"}, {"leise"}, {"zwei"}}, nullptr, speak, NoFailure);
  EXPECT_EQ(spoken, (std::vector<std::string>{"eins", "leise", "zwei"}));
  EXPECT_EQ(effects.AudioURLs, (std::vector<std::string>{"/t/eins.wav", "/t/zwei.wav"}));
  EXPECT_TRUE(effects.PrintFailures.empty());
}

// NAV has answered when the page is built: a print the print system refuses, or a spoken prompt
// that cannot be written, is reported and the page still shows everything NAV sent.
TEST(StepEffects, FailuresAfterNavAnsweredKeepItsAnswer) {
  nav::TDynamicsNAVControls controls;
  test::AddControl<nav::TDynamicsNAVControlMessage>(controls, "", "Wareneingang gebucht.").Typ =
      "success";
  auto& print = test::AddControl<nav::TDynamicsNAVControlPrint>(controls, "lieferschein", "");
  print.PDFFileName = "/daten/lieferschein.pdf";
  print.PrinterName = "Lager1";
  test::AddControl<nav::TDynamicsNAVControlAction>(controls, "weiter", "Weiter");

  TReported printFailures;
  const std::string refused = StepPage(
      controls, {},
      [](const std::filesystem::path&, const std::string&, bool) -> bool {
        throw std::runtime_error("refused");
      },
      NoSpeech, printFailures.Reporter());
  EXPECT_EQ(printFailures.Messages, std::vector<std::string>{"refused"});
  ExpectInOrder(refused,
                {"<div class=\"success\">Wareneingang gebucht.</div>",
                 "<div class=\"error\">Gemeldet: refused</div>", "name=\"weiter\">Weiter<"});

  // The generated files cannot take the prompt (here: their folder's place is below a plain file).
  quillet::test::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  quillet::test::TRecordedServerEvents events;
  env::TGeneratedFiles files(
      std::make_unique<env::TLocalFolderStore>(dir.Path() / "file" / "tmp", events),
      env::RunGeneratedFileKey(), 60min);
  TReported speechFailures;
  const std::string page = StepPage(
      controls, {{"Gebucht."}},
      [](const std::filesystem::path&, const std::string&, bool) { return true; },
      [&](const std::string& aText) { return env::PublishSpeech(files, aText); },
      speechFailures.Reporter());
  EXPECT_EQ(speechFailures.Messages.size(), 1u);
  EXPECT_EQ(page.find("/t/"), std::string::npos) << page;
  EXPECT_EQ(page.find("Gemeldet"), std::string::npos) << page;
  ExpectInOrder(page, {"Wareneingang gebucht.</div>", "name=\"weiter\">Weiter<"});
}

} // namespace
} // namespace quillet::app
