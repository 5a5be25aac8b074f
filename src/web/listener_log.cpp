/*
 * Passes listener lines to the event log until it is detached, then to standard error, with one
 * mutex guarding the switch.
 */
#include "web/listener_log.h"

#include "text/log_line.h"
#include "web/event_log.h"

#include <iostream>

namespace quillet::web {

// The lock is held during the report, so Detach returns only when no Write is still using the
// event log.
void TListenerLog::Write(std::string_view aLine) {
  std::lock_guard lock(fMutex);
  if (fEventLog != nullptr)
    fEventLog->HTTPServerError(aLine);
  else
    std::cerr << text::LogLineText(aLine) << std::endl;
}

void TListenerLog::Detach() {
  std::lock_guard lock(fMutex);
  fEventLog = nullptr;
}

} // namespace quillet::web
