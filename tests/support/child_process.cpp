#include "support/child_process.h"

#include "support/read_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillet::test {

namespace {

std::filesystem::path OutputFile(const char* aKind) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string("quillet-child-") + aKind + "-XXXXXX"))
          .string();
  // mkstemp replaces the X characters in place, so pattern holds the real name afterwards. The
  // file exists from here on, which is why the child can open it without O_CREAT.
  int fd = mkstemp(pattern.data());
  if (fd < 0)
    throw std::runtime_error("cannot create an output file for a child process");
  close(fd);
  return pattern;
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& aProgram,
                           const std::vector<std::string>& aArguments,
                           const std::map<std::string, std::string>& aEnvironment,
                           const std::filesystem::path& aWorkingDirectory)
    : fStdoutFile(OutputFile("out")), fStderrFile(OutputFile("err")) {
  int pipeFds[2];
  // Close-on-exec keeps the write end out of the executed program. If the child held a copy of it,
  // CloseStdin would never give it an end of file. The copies dup2 makes do not carry the flag, so
  // standard input survives execv.
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe() failed");
  fPid = fork();
  if (fPid < 0)
    throw std::runtime_error("fork() failed");
  if (fPid == 0) {
    dup2(pipeFds[0], STDIN_FILENO);
    int out = open(fStdoutFile.c_str(), O_WRONLY | O_TRUNC);
    int err = open(fStderrFile.c_str(), O_WRONLY | O_TRUNC);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The child leaves with _exit, so the parent's exit handlers and buffered streams do not run
    // twice. Wait reports 126 for a failed chdir and 127 for a failed execv.
    if (!aWorkingDirectory.empty() && chdir(aWorkingDirectory.c_str()) != 0)
      _exit(126);
    for (const auto& [name, value] : aEnvironment)
      setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    std::string program = aProgram.string();
    argv.push_back(program.data());
    std::vector<std::string> arguments = aArguments;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[0]);
  fStdin = pipeFds[1];
}

ChildProcess::~ChildProcess() {
  CloseStdin();
  if (Running()) {
    Signal(SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  std::filesystem::remove(fStdoutFile);
  std::filesystem::remove(fStderrFile);
}

void ChildProcess::WriteStdin(const std::string& aText) {
  if (fStdin >= 0 && write(fStdin, aText.data(), aText.size()) < 0)
    throw std::runtime_error("cannot write to the child's standard input");
}

void ChildProcess::CloseStdin() {
  if (fStdin >= 0) {
    close(fStdin);
    fStdin = -1;
  }
}

void ChildProcess::Signal(int aSignal) {
  // Once the child has been reaped, its process id may belong to another process, so no signal is
  // sent after that.
  if (!fExitCode)
    kill(fPid, aSignal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!fExitCode) {
    int status = 0;
    // The check comes before the deadline test, so even a time-out of zero polls once; Running
    // relies on this and may itself reap the child.
    pid_t done = waitpid(fPid, &status, WNOHANG);
    if (done == fPid) {
      // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
      fExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fExitCode;
}

bool ChildProcess::Running() {
  return !Wait(std::chrono::milliseconds(0)).has_value();
}

std::string ChildProcess::Stdout() const {
  return ReadFile(fStdoutFile);
}
std::string ChildProcess::Stderr() const {
  return ReadFile(fStderrFile);
}

} // namespace quillet::test
