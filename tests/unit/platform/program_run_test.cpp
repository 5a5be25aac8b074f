/*
 * Runs small system tools through RunProgram and checks arguments, exit codes, captured output and
 * the time limit.
 */
#include "platform/program_run.h"

#include <gtest/gtest.h>

namespace {

using quillet::platform::RunProgram;
using quillet::platform::TProgramErrors;

TEST(ProgramRunTest, PassesArgumentsWithoutAShell) {
  // A shell would expand $HOME and * and run what follows the semicolon; echo gets them as plain
  // text.
  const auto result = RunProgram("/bin/echo", {"a b", "$HOME", "*", "; rm -rf x"});
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(result.Output, "a b $HOME * ; rm -rf x\n");
}

TEST(ProgramRunTest, ReportsExitCodesAndMissingPrograms) {
  const auto failed =
      RunProgram("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, TProgramErrors::peDiscard);
  EXPECT_TRUE(failed.Finished);
  EXPECT_EQ(failed.ExitCode, 3);
  EXPECT_EQ(failed.Output, "out\n");
  EXPECT_FALSE(failed.Succeeded());

  // A program that cannot be started is reported as not finished, just like one killed at the time
  // limit.
  EXPECT_FALSE(RunProgram("/no/such/program", {}).Finished);
}

TEST(ProgramRunTest, KillsAProgramThatRunsTooLong) {
  const auto result =
      RunProgram("/bin/sleep", {"30"}, TProgramErrors::peShow, std::chrono::milliseconds(200));
  EXPECT_FALSE(result.Finished);
}

// With an inherited terminal as its input, cat would wait for typing; here it meets the end of
// input at once.
TEST(ProgramRunTest, StandardInputIsEmpty) {
  EXPECT_EQ(RunProgram("/bin/cat", {}).Output, "");
}

} // namespace
