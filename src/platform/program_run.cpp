#include "platform/program_run.h"

#include "platform/retry_on_interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quillet::platform {

namespace {

class TFd {
public:
  explicit TFd(int aFd = -1) : fFd(aFd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return fFd; }
  void Close() {
    if (fFd >= 0) {
      ::close(fFd);
      fFd = -1;
    }
  }

private:
  int fFd;
};

struct TFileActions {
  posix_spawn_file_actions_t Actions;
  TFileActions() { ::posix_spawn_file_actions_init(&Actions); }
  ~TFileActions() { ::posix_spawn_file_actions_destroy(&Actions); }
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;
};

struct TSpawnAttributes {
  posix_spawnattr_t Attributes;
  TSpawnAttributes() { ::posix_spawnattr_init(&Attributes); }
  ~TSpawnAttributes() { ::posix_spawnattr_destroy(&Attributes); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
};

// Waits for the child; kills it once the deadline has passed.
int Reap(pid_t aPid, std::chrono::steady_clock::time_point aDeadline, bool& aKilled) {
  int status = 0;
  for (;;) {
    const pid_t done = RetryOnInterrupt([&] { return ::waitpid(aPid, &status, WNOHANG); });
    if (done == aPid) {
      return status;
    }
    if (done < 0) {
      return -1;
    }
    if (std::chrono::steady_clock::now() >= aDeadline && !aKilled) {
      ::kill(aPid, SIGKILL);
      aKilled = true;
    }
    ::usleep(10000);
  }
}

} // namespace

TProgramResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArguments,
                          TProgramErrors aErrors, std::chrono::milliseconds aTimeout) {
  TProgramResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return result;
  }
  TFd readEnd(fds[0]);
  TFd writeEnd(fds[1]);

  TFileActions files;
  ::posix_spawn_file_actions_addopen(&files.Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&files.Actions, writeEnd.Get(), STDOUT_FILENO);
  if (aErrors == TProgramErrors::peDiscard) {
    ::posix_spawn_file_actions_addopen(&files.Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // The child starts with default signal handling and nothing blocked, whatever this process
  // has arranged for itself.
  TSpawnAttributes attributes;
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes.Attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes.Attributes, &all);
  ::posix_spawnattr_setflags(&attributes.Attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(aProgram.c_str()));
  for (const std::string& argument : aArguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (::posix_spawn(&pid, aProgram.c_str(), &files.Actions, &attributes.Attributes, argv.data(),
                    environ) != 0) {
    return result;
  }
  writeEnd.Close();

  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd readable{readEnd.Get(), POLLIN, 0};
    // An interrupted wait (-1, EINTR) goes round again with the time that is left.
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready <= 0) {
      continue;
    }
    const ssize_t count =
        RetryOnInterrupt([&] { return ::read(readEnd.Get(), buffer, sizeof buffer); });
    if (count <= 0) {
      break;
    }
    result.Output.append(buffer, static_cast<std::size_t>(count));
  }
  const int status = Reap(pid, deadline, killed);
  if (!killed && status >= 0 && WIFEXITED(status)) {
    result.Finished = true;
    result.ExitCode = WEXITSTATUS(status);
  }
  return result;
}

} // namespace quillet::platform
