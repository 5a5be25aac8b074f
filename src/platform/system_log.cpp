/*
 * Writes service events to syslog over the connection that openlog sets up and closelog ends.
 */
#include "platform/system_log.h"

#include <syslog.h>

namespace quillet::platform {

TSyslog::TSyslog(std::string aIdent) : fIdent(std::move(aIdent)) {
  ::openlog(fIdent.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

TSyslog::~TSyslog() {
  ::closelog();
}

void TSyslog::Write(TSystemLogLevel aLevel, std::string_view aText) {
  // Line breaks as the system log expects them: LF only.
  std::string text;
  text.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    // Only a CR right before an LF goes: "a\r\nb" becomes "a\nb", a lone CR stays.
    if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') {
      continue;
    }
    text += aText[i];
  }
  // The "%s" keeps percent signs in the text from being read as a format.
  const int priority = aLevel == TSystemLogLevel::slError ? LOG_ERR : LOG_INFO;
  ::syslog(priority, "%s", text.c_str());
}

} // namespace quillet::platform
