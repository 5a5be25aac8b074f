#pragma once

#include <string_view>

namespace quillet::platform {

// Tells systemd about the service's state ("READY=1", "STOPPING=1", ...) over the socket in
// NOTIFY_SOCKET. False when there is no such socket or the message could not be sent.
bool NotifyServiceManager(std::string_view aState);

// "RELOADING=1" with the time stamp systemd wants with it.
bool NotifyServiceReloading();

} // namespace quillet::platform
