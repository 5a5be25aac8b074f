// Program entry and its three run modes:
// - with arguments, the service administration (install, uninstall, start, stop the systemd
//   service), which ends when every argument is processed;
// - started by systemd, the service, which runs until systemd stops it;
// - otherwise the console run: Quillet shows its banner, starts the web server and serves until
//   Enter is pressed (or Ctrl+C / SIGTERM arrives).
// Service and console run start and stop the server the same way, through the service object;
// only their waiting differs.
#include "host/handheld_windows_service.h"
#include "host/service_mode.h"
#include "nalo/project.h"
#include "platform/console.h"
#include "platform/executable.h"
#include "platform/open_files.h"
#include "platform/retry_on_interrupt.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

using quillet::platform::StandardConsole;

// Ctrl+C and SIGTERM end the console run like Enter; SIGHUP (the terminal that started a
// background run closed, or a reload meant for the service) is noted and ignored, so it never ends
// the run without saving the sessions. They are blocked in every thread (the server's threads
// inherit the mask) and read from a signalfd by the main thread only.
class TStopSignals {
public:
  TStopSignals() {
    sigemptyset(&fSet);
    sigaddset(&fSet, SIGINT);
    sigaddset(&fSet, SIGTERM);
    sigaddset(&fSet, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &fSet, nullptr);
    fFd = signalfd(-1, &fSet, SFD_CLOEXEC);
  }
  ~TStopSignals() {
    if (fFd >= 0) {
      close(fFd);
    }
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  int Fd() const { return fFd; }

  // The signal waiting to be read; 0 when none could be read.
  int Take() const {
    signalfd_siginfo info{};
    if (read(fFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
      return 0;
    }
    return static_cast<int>(info.ssi_signo);
  }

private:
  sigset_t fSet;
  int fFd = -1;
};

// Waits for an Enter key press on standard input or a stop signal. Other input is discarded;
// the end of standard input does not end the wait, so Quillet can run in the background. On a
// terminal the end of input (Ctrl+D) is momentary: Enter still ends the wait afterwards.
// Reloading is the service's: the console run reads its configuration at start only, as the
// README says, and a hang-up must not end a run in the background.
void WaitForQuit(const TStopSignals& aSignals) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  bool stdinOpen = true;
  while (true) {
    pollfd fds[2] = {{aSignals.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const nfds_t count = stdinOpen ? 2 : 1;
    if (quillet::platform::RetryOnInterrupt([&] { return poll(fds, count, -1); }) < 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      if (aSignals.Take() != SIGHUP) {
        return;
      }
      StandardConsole().WriteLine("SIGHUP ignored: a console run reads its configuration at start "
                                  "only; press [Enter] to quit");
    }
    if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[256];
      const auto n = quillet::platform::RetryOnInterrupt(
          [&] { return read(STDIN_FILENO, buffer, sizeof buffer); });
      if (n > 0) {
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) {
          return;
        }
      } else if ((n == 0 && (!terminal || (fds[1].revents & POLLHUP) != 0)) || n < 0) {
        // Input ended for good: a pipe or file, or a terminal that hung up.
        stdinOpen = false;
      }
    }
  }
}

void RunConsole(quillet::host::THandheldWindowsService& aService, const TStopSignals& aSignals) {
  auto& console = StandardConsole();
  const auto& project = nalo::Project();
  console.SetColour(quillet::platform::ccBrightWhite);
  console.WriteLine(project.Product().NameAndVersion());
  console.WriteLine(project.Company().Copyright());
  console.WriteLine("");
  console.SetColour(quillet::platform::ccLightGrey);

  try {
    aService.DoStart();
  } catch (const std::exception& e) {
    console.SetColour(quillet::platform::ccLightRed);
    console.WriteLine(e.what());
  }

  console.WriteLine("");
  console.SetColour(quillet::platform::ccBrightWhite);
  console.WriteLine("Press [Enter] to quit");
  WaitForQuit(aSignals);
  aService.DoStop();
  console.ResetColour();
}

} // namespace

// The C library stays in its "C" locale (nothing calls setlocale), so numbers are written and
// read with "." as the decimal separator whatever the system's language settings say.
int main(int argc, char** argv) {
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);
  quillet::platform::RaiseOpenFileLimit();
  // Names derived from the program file are fixed now, before an upgrade can replace the file.
  // A failure here is reported by the first use that needs the path.
  try {
    quillet::platform::ExecutablePath();
  } catch (const std::exception&) {
  }
  using quillet::host::THandheldWindowsService;
  int exitCode = 0;
  {
    THandheldWindowsService service(THandheldWindowsService::DefaultServiceOptions());
    if (argc > 1) {
      service.ExecuteCommandLineParameters(std::vector<std::string>(argv + 1, argv + argc));
    } else if (service.LaunchedBySCM()) {
      exitCode = quillet::host::RunServiceMode([&service] { service.DoStart(); },
                                               [&service] { return service.DoReload(); },
                                               [&service] { service.DoStop(); });
    } else {
      const TStopSignals signals;
      RunConsole(service, signals);
    }
  }
  return exitCode;
}
