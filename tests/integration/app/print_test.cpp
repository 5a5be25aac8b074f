#include "app_fixture.h"
#include "support/print_stack.h"
#include "support/silent_listener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using quillet::test::PrintStack;

// The goods receipt of the demo ends with a print control: the delivery note on "Lager1".
class AppPrinting : public ::testing::Test {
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
    // This returns from SetUp before a turn is taken; TearDown still runs, and resetting the empty
    // pointer does nothing.
    if (!PrintStack::IsRoot())
      GTEST_SKIP() << "the print stack needs root";
    fTurn = std::make_unique<quillet::test::PrintStackTurn>();
    fTerminal.LogIn("Lager", "LAGER", "lager");
    fTerminal.Get("/Lager/WE/");
    fTerminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  }
  void TearDown() override { fTurn.reset(); }
  // Needs the order's screen open: SetUp leaves the terminal there, and a second booking must scan
  // the order again first.
  HttpAnswer Book() { return fTerminal.Post("/Lager/WE/", "rest=12"); }

  std::unique_ptr<quillet::test::PrintStackTurn> fTurn;
  NavSim fNav;
  Quillet fServer{fNav.BaseURL(), {}, {}, "Lager", quillet::test::PrintStack::Server()};
  Terminal fTerminal{fServer};
};

TEST_F(AppPrinting, TheDeliveryNoteArrivesAtThePrinter) {
  const int mark = PrintStack::LastJobId("Lager1");
  const std::size_t spooled = PrintStack::SpooledDocuments();
  const HttpAnswer page = Book();
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(page.Body, HasSubstr("gebucht.</div>"));
  EXPECT_THAT(page.Body, Not(HasSubstr("Ausdruck")));
  EXPECT_THAT(page.Body, Not(HasSubstr("class=\"error\"")));
  EXPECT_EQ(PrintStack::JobsSince("Lager1", mark), 1);
  EXPECT_TRUE(PrintStack::WaitForSpooled(spooled));
}

TEST_F(AppPrinting, AFileThatIsNoPdfShowsTheGermanMessage) {
  std::ofstream(fNav.PdfDir() / "lieferschein.pdf", std::ios::binary) << "kein PDF";
  const int mark = PrintStack::LastJobId("Lager1");
  const HttpAnswer page = Book();
  EXPECT_EQ(page.Status, 200);
  const std::string expected = "<div class=\"error\">Ausdruck der PDF-Datei &quot;" +
                               (fNav.PdfDir() / "lieferschein.pdf").string() +
                               "&quot; auf Drucker &quot;Lager1&quot; nicht m&ouml;glich!</div>";
  EXPECT_THAT(Rows(page.Body), HasSubstr(expected)) << page.Body;
  EXPECT_THAT(page.Body, HasSubstr("/r/msg-error.wav"));
  EXPECT_THAT(Rows(page.Body), HasSubstr("name=\"weiter\"")); // the rest of the screen is there
  EXPECT_EQ(PrintStack::JobsSince("Lager1", mark), 0);
}

// A print that cannot be made never hides what NAV answered: the booked step's page comes with
// the print's message added (the detail, a path above all, goes to the log only).
TEST_F(AppPrinting, APrintThatFailsKeepsNavsAnswer) {
  struct TCase {
    const char* Name;
    bool RemoveFile;
    bool RefuseJobs;
  } cases[] = {{"the print system refuses the job", false, true},
               {"the PDF file is missing", true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.RemoveFile)
      std::filesystem::remove(fNav.PdfDir() / "lieferschein.pdf");
    const int mark = PrintStack::LastJobId("Lager1");
    HttpAnswer page;
    {
      std::optional<quillet::test::RefusingQueue> refusing;
      if (c.RefuseJobs)
        refusing.emplace("Lager1");
      page = Book();
    }
    EXPECT_EQ(page.Status, 200);
    EXPECT_THAT(page.Body, HasSubstr("Wareneingang zu Bestellung B-1001 gebucht.</div>"))
        << page.Body;
    EXPECT_THAT(page.Body, HasSubstr("<div class=\"error\">Der Ausdruck ist nicht m&ouml;glich. "
                                     "Bitte den Drucker pr&uuml;fen;"))
        << page.Body;
    EXPECT_THAT(Rows(page.Body), HasSubstr("name=\"weiter\"")); // the rest of the screen is there
    EXPECT_THAT(page.Body, Not(HasSubstr(fNav.PdfDir().string()))) << page.Body;
    EXPECT_THAT(page.Body, Not(HasSubstr("name=\"system-show-apps\">Anwendung beenden<")));
    EXPECT_EQ(PrintStack::JobsSince("Lager1", mark), 0);
    // The next booking starts where it always does.
    fTerminal.Post("/Lager/WE/", "weiter=");
    fTerminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  }
}

// A print system that takes the connection and never answers (a hung scheduler) is given up in
// time: the booked step's page still reaches the terminal, whose browser waits 30 seconds, with
// NAV's answer and the print's message.
TEST(AppPrintingToASilentPrintSystem, TheBookedPageArrivesWithThePrintsMessage) {
  quillet::test::SilentListener silent;
  NavSim nav;
  Quillet server{nav.BaseURL(), {}, {}, "Lager", "127.0.0.1:" + std::to_string(silent.Port())};
  Terminal terminal{server};
  terminal.LogIn("Lager", "LAGER", "lager");
  terminal.Get("/Lager/WE/");
  terminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  const HttpAnswer page = terminal.Post("/Lager/WE/", "rest=12");
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(page.Body, HasSubstr("Wareneingang zu Bestellung B-1001 gebucht.</div>"));
  EXPECT_THAT(page.Body, HasSubstr("<div class=\"error\">Der Ausdruck ist nicht m&ouml;glich. "
                                   "Bitte den Drucker pr&uuml;fen;"))
      << page.Body;
  EXPECT_THAT(Rows(page.Body), HasSubstr("name=\"weiter\""));
}

} // namespace
} // namespace quillet::app::test
