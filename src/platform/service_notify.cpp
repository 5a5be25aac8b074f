/*
 * Passes state messages to systemd through sd_notify, the reload message with a monotonic time
 * stamp added.
 */
#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

#include <ctime>
#include <string>

namespace quillet::platform {

bool NotifyServiceManager(std::string_view aState) {
  // sd_notify needs a terminating null, which a string_view does not promise.
  const std::string state(aState);
  return ::sd_notify(0, state.c_str()) > 0;
}

bool NotifyServiceReloading() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long microseconds =
      static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
  return NotifyServiceManager("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(microseconds));
}

} // namespace quillet::platform
