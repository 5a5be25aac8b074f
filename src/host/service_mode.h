#pragma once

#include <functional>
#include <string>

namespace quillet::host {

// The service's life under systemd, on the main thread: aStart, then READY=1; SIGHUP runs
// aReload (the configuration is read anew), whose answer becomes the service's status line
// (empty: none); SIGTERM and SIGINT stop and end. Nothing is written to standard output.
// Answers the process's exit code: 0 after a requested stop, 1 when the first start failed,
// kReloadFailedExitCode when a reload failed (it has reported its failure itself; systemd gets
// the message as the unit's status and never READY=1).
// Exit code after a failed reload (EX_CONFIG). The unit keeps systemd from restarting on it: a
// fresh start would not find what the reload missed (a configuration file that is gone) and would
// come back on the template or on defaults.
inline constexpr int kReloadFailedExitCode = 78;

int RunServiceMode(const std::function<void()>& aStart, const std::function<std::string()>& aReload,
                   const std::function<void()>& aStop);

} // namespace quillet::host
