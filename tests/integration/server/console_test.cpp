// The console run on a real terminal (a pseudo-terminal): the end of input is momentary there.
#include "support/network.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::FreePort;
using quillet::test::TempDir;

// quillet with a pseudo-terminal as its standard input and output.
class TTerminalRun {
public:
  TTerminalRun() {
    const fs::path data = fAppData.Path() / "Fennick" / "QUILLET";
    fs::create_directories(data);
    std::ofstream(data / "quillet.ini")
        << "[Common]\r\nPort=" << FreePort() << "\r\nServername=127.0.0.1\r\n";
    const std::string program = (fs::path(QUILLET_BIN_DIR) / "quillet").string();
    fPid = ::forkpty(&fMaster, nullptr, nullptr, nullptr);
    if (fPid == 0) {
      ::setenv("QUILLET_COMMON_APPDATA", fAppData.Path().c_str(), 1);
      ::setenv("TMPDIR", fTmp.Path().c_str(), 1);
      ::unsetenv("NOTIFY_SOCKET");
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TTerminalRun() {
    if (fPid > 0 && !Exited(0ms)) {
      ::kill(fPid, SIGKILL);
      Exited(5s);
    }
    if (fMaster >= 0) {
      ::close(fMaster);
    }
  }
  TTerminalRun(const TTerminalRun&) = delete;
  TTerminalRun& operator=(const TTerminalRun&) = delete;

  bool Started() const { return fPid > 0; }

  void Type(const std::string& aKeys) {
    ASSERT_EQ(::write(fMaster, aKeys.data(), aKeys.size()), static_cast<ssize_t>(aKeys.size()));
  }

  // Reads the terminal until aText has appeared (true) or the time is up.
  bool WaitForOutput(const std::string& aText, std::chrono::milliseconds aTimeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    while (fOutput.find(aText) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(left)) {
        return fOutput.find(aText) != std::string::npos;
      }
    }
    return true;
  }

  // Whether the program ended within aTimeout; its exit code is then in ExitCode().
  bool Exited(std::chrono::milliseconds aTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    for (;;) {
      int status = 0;
      if (::waitpid(fPid, &status, WNOHANG) == fPid) {
        fExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        fPid = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      ReadSome(20ms); // keeps the terminal's buffer from filling up
    }
  }

  // Everything left on the terminal once the program has ended.
  const std::string& Output() {
    while (ReadSome(100ms)) {
    }
    return fOutput;
  }
  std::optional<int> ExitCode() const { return fExitCode; }

private:
  bool ReadSome(std::chrono::milliseconds aTimeout) {
    pollfd readable{fMaster, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(aTimeout.count())) != 1) {
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::read(fMaster, buffer, sizeof buffer);
    if (n <= 0) {
      return false; // EIO once the program has closed the terminal
    }
    fOutput.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  TempDir fAppData;
  TempDir fTmp;
  int fMaster = -1;
  pid_t fPid = -1;
  std::string fOutput;
  std::optional<int> fExitCode;
};

TEST(ConsoleTest, CtrlDOnATerminalIsMomentaryAndEnterStillQuits) {
  TTerminalRun run;
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForOutput("Press [Enter] to quit")) << run.Output();
  // Banner and messages are in colour on a terminal.
  EXPECT_NE(run.Output().find("\x1b[97mQuillet"), std::string::npos) << run.Output();

  run.Type("\x04"); // Ctrl+D on an empty line: the end of input, for this once
  EXPECT_FALSE(run.Exited(500ms)) << "Ctrl+D ended the console run";
  run.Type("\x04");
  EXPECT_FALSE(run.Exited(200ms)) << "a second Ctrl+D ended the console run";

  run.Type("\r"); // Enter
  ASSERT_TRUE(run.Exited(20s)) << "Enter no longer ends the console run after Ctrl+D";
  EXPECT_EQ(run.ExitCode(), 0);
  // The terminal gets its own colours back.
  const std::string& output = run.Output();
  const auto prompt = output.find("Press [Enter] to quit");
  EXPECT_NE(output.find("\x1b[0m", prompt), std::string::npos) << output;
}

} // namespace
