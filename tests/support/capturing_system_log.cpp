/*
 * Copies each message into the list the test handed in, or throws first and records nothing when
 * failure was requested.
 */
#include "support/capturing_system_log.h"

#include <stdexcept>

namespace quillet::test {

void TCapturingSystemLog::Write(platform::TSystemLogLevel aLevel, std::string_view aText) {
  if (fFail) {
    throw std::runtime_error("the system log is not available");
  }
  fEntries.push_back(TSystemLogEntry{aLevel, std::string(aText)});
}

} // namespace quillet::test
