// A NAV on Windows names its PDF files by Windows paths; PrintPathMap leads them to the folder
// mounted here, and the file still passes the PDF check and reaches the printer. An unmapped
// path is named in the log, the setting on NAV's page.
#include "app_fixture.h"
#include "support/print_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace quillet::app::test {
namespace {

using quillet::test::PrintStack;
using testing::HasSubstr;
using testing::Not;

class WindowsPrintPaths : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (PrintStack::IsRoot())
      PrintStack::Start();
  }
  static void TearDownTestSuite() {
    if (PrintStack::IsRoot())
      PrintStack::Stop();
  }
  void SetUp() override {
    if (!PrintStack::IsRoot())
      GTEST_SKIP() << "the print stack needs root";
    fTurn = std::make_unique<quillet::test::PrintStackTurn>();
    fTerminal.LogIn("Lager", "LAGER", "lager");
    fTerminal.Follow(fTerminal.Get("/Lager/DRUCK/"));
  }
  void TearDown() override { fTurn.reset(); }

  std::unique_ptr<quillet::test::PrintStackTurn> fTurn;
  NavSim fNav{{"--scenario", std::string(QUILLET_TEST_DIR) + "/windows_print_scenario.json"}};
  Quillet fServer{fNav.BaseURL(),
                  {},
                  "PrintPathMap=\\\\navsrv\\pdf\\=" + fNav.PdfDir().string() +
                      "/;D:\\NAV\\PDF\\=" + fNav.PdfDir().string(),
                  "Lager",
                  quillet::test::PrintStack::Server()};
  Terminal fTerminal{fServer};
};

TEST_F(WindowsPrintPaths, MappedPathsPrintUnmappedOnesAreNamed) {
  for (const char* button : {"unc=", "laufwerk="}) {
    const int mark = PrintStack::LastJobId("Lager1");
    const std::size_t spooled = PrintStack::SpooledDocuments();
    const HttpAnswer page = fTerminal.Post("/Lager/DRUCK/", button);
    EXPECT_EQ(page.Status, 200);
    EXPECT_THAT(page.Body, HasSubstr("Gedruckt.")) << button;
    EXPECT_THAT(page.Body, Not(HasSubstr("class=\"error\""))) << page.Body;
    EXPECT_EQ(PrintStack::JobsSince("Lager1", mark), 1) << button;
    EXPECT_TRUE(PrintStack::WaitForSpooled(spooled)) << button;
    fTerminal.Post("/Lager/DRUCK/", "zurueck=");
  }

  const int mark = PrintStack::LastJobId("Lager1");
  const HttpAnswer page = fTerminal.Post("/Lager/DRUCK/", "fremd=");
  // The page names the setting; the path goes to the log, as every server path does. NAV's
  // answer stays on the page: the print's message is added to it, never put in its place.
  EXPECT_THAT(page.Body, HasSubstr("<div class=\"error\">Der Ausdruck ist nicht m&ouml;glich: NAV "
                                   "nennt die PDF-Datei mit einem Windows-Pfad, den die "
                                   "Einstellung PrintPathMap nicht zuordnet."));
  EXPECT_THAT(page.Body, Not(HasSubstr("anderer")));
  EXPECT_THAT(fServer.Output(), HasSubstr("\\\\anderer\\pdf\\lieferschein.pdf"));
  EXPECT_THAT(page.Body, HasSubstr("<div class=\"success\">Gedruckt.</div>"));
  EXPECT_THAT(page.Body, Not(HasSubstr("name=\"system-show-apps\">Anwendung beenden<")));
  EXPECT_EQ(PrintStack::JobsSince("Lager1", mark), 0);
}

} // namespace
} // namespace quillet::app::test
