/*
 * Prints PDF fixtures through TPrinter against a print stack that runs for the whole suite, and
 * judges the outcome by the jobs counted on the queues. The stack is started and stopped only as
 * root; otherwise each test is skipped in SetUp. A test reads a queue's last job id before it
 * prints, then counts the jobs after that mark, so jobs left by earlier tests don't matter.
 */
#include "platform/printer.h"
#include "support/print_stack.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace quillet::platform {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QUILLET_TEST_DIR) / "fixtures";

class PrintPDFTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (test::PrintStack::IsRoot())
      test::PrintStack::Start();
  }
  static void TearDownTestSuite() {
    if (test::PrintStack::IsRoot())
      test::PrintStack::Stop();
  }
  void SetUp() override {
    if (!test::PrintStack::IsRoot())
      GTEST_SKIP() << "the print stack needs root";
    // Reached only as root, because GTEST_SKIP returns from SetUp. TearDown still runs after a
    // skip and then resets a null pointer.
    fTurn = std::make_unique<test::PrintStackTurn>();
  }
  void TearDown() override { fTurn.reset(); }

  bool PrintPDF(const std::filesystem::path& aFile, const std::string& aPrinterName) {
    return fPrinter.PrintPDF(aFile, aPrinterName, true);
  }

  std::unique_ptr<test::PrintStackTurn> fTurn;
  TPrinter fPrinter;
};

// "lager2" differs from the queue's name only in case, so it matches nothing and its job is
// expected on the default, Lager1.
TEST_F(PrintPDFTest, ChoosesTheQueueByNameThenDescriptionThenDefault) {
  const struct {
    std::string PrinterName;
    std::string Queue;
  } cases[] = {
      {"Lager2", "Lager2"},
      {"Etikettendrucker Halle 2", "Lager2"},
      {"Unbekannter Drucker", "Lager1"},
      {"lager2", "Lager1"}, // names are compared exactly
  };
  for (const auto& c : cases) {
    const int mark = test::PrintStack::LastJobId(c.Queue);
    const std::size_t spooled = test::PrintStack::SpooledDocuments();
    EXPECT_TRUE(PrintPDF(kFixtures / "label.pdf", c.PrinterName)) << c.PrinterName;
    EXPECT_EQ(test::PrintStack::JobsSince(c.Queue, mark), 1) << c.PrinterName;
    EXPECT_TRUE(test::PrintStack::WaitForSpooled(spooled)) << c.PrinterName;
  }
}

TEST_F(PrintPDFTest, ABrokenFileIsNotPrinted) {
  // One mark serves both prints below: the final count of 0 covers the broken and the empty file
  // together.
  const int mark = test::PrintStack::LastJobId("Lager1");
  EXPECT_FALSE(PrintPDF(kFixtures / "broken.pdf", "Lager1"));
  test::TempDir dir;
  const auto empty = dir.Path() / "empty.pdf";
  { std::ofstream(empty).flush(); }
  EXPECT_FALSE(PrintPDF(empty, "Lager1"));
  EXPECT_EQ(test::PrintStack::JobsSince("Lager1", mark), 0);
}

// Unlike a broken file, which gives false, a missing one throws, and the message has to name it.
TEST_F(PrintPDFTest, AMissingFileIsAnError) {
  try {
    PrintPDF(kFixtures / "missing.pdf", "Lager1");
    FAIL() << "no error";
  } catch (const TPrintError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos) << e.what();
  }
}

// More failed prints than the printer keeps connections: each failure gives its connection's
// place back, so none waits for ever.
TEST_F(PrintPDFTest, AnUnreachableSchedulerIsAnErrorForEveryPrint) {
  // libcups reads the scheduler's address once per thread: a new thread sees the setting.
  std::thread([] {
    setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    TPrinter printer;
    // The <= makes kMaxConnections + 1 prints, the smallest number that needs a place given back.
    for (std::size_t i = 0; i <= TPrinter::kMaxConnections; ++i)
      try {
        printer.PrintPDF(kFixtures / "label.pdf", "Lager1", true);
        // Not FAIL, which would return from the lambda and leave CUPS_SERVER set for the whole
        // process.
        ADD_FAILURE() << "printed without a scheduler";
      } catch (const TPrintError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be reached"), std::string::npos) << e.what();
      }
    unsetenv("CUPS_SERVER");
  }).join();
}

TEST_F(PrintPDFTest, ConcurrentPrintsKeepTheirOwnQueue) {
  const int mark1 = test::PrintStack::LastJobId("Lager1");
  const int mark2 = test::PrintStack::LastJobId("Lager2");
  std::vector<std::thread> threads;
  // i = 0, 2, 4 print to Lager1 and 1, 3, 5 to Lager2, all through the one fPrinter, hence three
  // jobs each.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back(
        [this, i] { PrintPDF(kFixtures / "label.pdf", i % 2 ? "Lager2" : "Lager1"); });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(test::PrintStack::JobsSince("Lager1", mark1), 3);
  EXPECT_EQ(test::PrintStack::JobsSince("Lager2", mark2), 3);
}

} // namespace
} // namespace quillet::platform
