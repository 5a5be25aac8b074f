#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillet::platform {

// What a program run by RunProgram left behind.
struct TProgramResult {
  // False when the program could not be started, was killed by a signal or ran too long.
  bool Finished = false;
  int ExitCode = -1;
  // Standard output, when it was asked for.
  std::string Output;

  bool Succeeded() const { return Finished && ExitCode == 0; }
};

// How a program's standard error is handled.
enum class TProgramErrors { peShow, peDiscard };

// Runs aProgram (an absolute path) with aArguments directly, without a shell, so no argument
// is ever interpreted. Standard input is /dev/null; standard output is collected; standard
// error goes to ours (so an administrator sees why a system tool failed) or nowhere. A program
// that runs longer than aTimeout is killed.
TProgramResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArguments,
                          TProgramErrors aErrors = TProgramErrors::peShow,
                          std::chrono::milliseconds aTimeout = std::chrono::seconds(120));

} // namespace quillet::platform
