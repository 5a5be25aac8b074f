/*
 * Starts the server, then handles one signal at a time in a loop. A successful reload goes back to
 * waiting; a failed one ends the loop without calling aStop. A caught exception becomes a status
 * text and an exit code.
 */
#include "host/service_mode.h"

#include "platform/service_notify.h"
#include "platform/signal_wait.h"

#include <signal.h>

#include <exception>
#include <string>

namespace quillet::host {

namespace {

// Catches only what derives from std::exception; anything else leaves RunServiceMode.
bool Started(const std::function<void()>& aStart) {
  try {
    aStart();
    return true;
  } catch (const std::exception& error) {
    platform::NotifyServiceManager(std::string("STATUS=Start failed: ") + error.what());
    return false;
  }
}

} // namespace

int RunServiceMode(const std::function<void()>& aStart, const std::function<std::string()>& aReload,
                   const std::function<void()>& aStop) {
  // Before the server's threads exist, so that only this thread ever sees these signals.
  platform::TSignalWait signals{SIGTERM, SIGINT, SIGHUP};
  if (!Started(aStart)) {
    return 1;
  }
  platform::NotifyServiceManager("READY=1");
  for (;;) {
    if (signals.Next() == SIGHUP) {
      platform::NotifyServiceReloading();
      std::string note;
      if (!Started([&] { note = aReload(); })) {
        return kReloadFailedExitCode;
      }
      // READY=1 ends the reloading state announced above; an empty note clears the previous status
      // text.
      platform::NotifyServiceManager("READY=1\nSTATUS=" + note);
    } else {
      platform::NotifyServiceManager("STOPPING=1");
      aStop();
      return 0;
    }
  }
}

} // namespace quillet::host
