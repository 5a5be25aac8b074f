#pragma once

#include <mutex>
#include <string_view>

namespace quillet::web {

class TEventLog;

// The HTTP listener's error log (http::TErrorLog) for the event log of the web server that owns
// the listener. At a reload the paused listener outlives its web server until the next one takes
// it over; what it reports in that moment, with no event log there, goes to standard error.
class TListenerLog {
public:
  explicit TListenerLog(TEventLog& aEventLog) : fEventLog(&aEventLog) {}
  TListenerLog(const TListenerLog&) = delete;
  TListenerLog& operator=(const TListenerLog&) = delete;

  void Write(std::string_view aLine);
  // The event log goes: from now on the lines go to standard error.
  void Detach();

private:
  std::mutex fMutex;
  TEventLog* fEventLog;
};

} // namespace quillet::web
