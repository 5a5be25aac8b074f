#pragma once

#include "metrics/nav_call.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::env {

// What a terminal did last, for the administrator's overview. Kept in memory only: a restart
// starts every session with an empty record.
struct TSessionActivitySnapshot {
  std::optional<std::chrono::system_clock::time_point> LastRequest;
  std::string RemoteIP;
  std::string Browser; // device type and operating system
  std::string LastApp; // app code; empty outside an app
  std::string Screen;  // the page the terminal was shown last
  std::optional<metrics::TNavCall> LastNavCall;
};

// The record of one session. Written by the terminal's own requests and read by the overview,
// so its lock is only ever contended by an administrator's page.
class TSessionActivity {
public:
  void NoteRequest(std::string aRemoteIP, std::string aBrowser,
                   std::chrono::system_clock::time_point aWhen);
  void NoteScreen(std::string aApp, std::string aScreen);
  void NoteNavCall(const metrics::TNavCall& aCall);

  TSessionActivitySnapshot Snapshot() const;
  // A random name for the session that the overview puts into its buttons instead of the
  // session's ID; made on first use and fixed for the session's life in this process.
  std::string Handle() const;
  // Takes the handle the session got in another server's process (several servers share the
  // sessions); an empty one changes nothing.
  void AdoptHandle(std::string aHandle);
  // True when the session's handle has been made and equals aHandle.
  bool HasHandle(std::string_view aHandle) const;

private:
  mutable std::mutex fLock;
  TSessionActivitySnapshot fRecord;
  mutable std::string fHandle;
};

} // namespace quillet::env
