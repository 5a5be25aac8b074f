#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet::test {

// A program started for a test: its standard input is a pipe the test writes to, its
// standard output and error go to files the test reads. The destructor kills what still runs.
class ChildProcess {
public:
  ChildProcess(const std::filesystem::path& aProgram, const std::vector<std::string>& aArguments,
               const std::map<std::string, std::string>& aEnvironment = {},
               const std::filesystem::path& aWorkingDirectory = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return fPid; }
  void WriteStdin(const std::string& aText);
  void CloseStdin();
  void Signal(int aSignal);
  // The exit code (or 128 + signal), or nothing when it did not end in time.
  std::optional<int> Wait(std::chrono::milliseconds aTimeout = std::chrono::seconds(20));
  bool Running();
  std::string Stdout() const;
  std::string Stderr() const;

private:
  pid_t fPid = -1;
  int fStdin = -1;
  std::optional<int> fExitCode;
  std::filesystem::path fStdoutFile;
  std::filesystem::path fStderrFile;
};

} // namespace quillet::test
