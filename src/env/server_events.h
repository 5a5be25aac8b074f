#pragma once

#include <string_view>

namespace quillet::env {

// Where the environments and the background tasks report a failure that no request's answer
// carries: the web server's event log, which writes it to the system log (and the console).
// Called on any thread.
class IServerEvents {
public:
  virtual ~IServerEvents() = default;

  // A background save of the session file of the environment aCode failed; it is tried again.
  virtual void SessionSaveFailed(std::string_view aCode, std::string_view aMessage) = 0;
  // The shared session store failed aWhat ("reading a session") for the environment aCode.
  virtual void SessionStoreFailed(std::string_view aCode, std::string_view aWhat,
                                  std::string_view aMessage) = 0;
  // Closing the NAV session at a logout failed; the terminal is logged out all the same.
  virtual void NavSessionCloseFailed(std::string_view aCode, std::string_view aMessage) = 0;
  // The sweep could not delete the generated file aPath; it tries again at its next round.
  virtual void GeneratedFileNotDeleted(std::string_view aPath, std::string_view aMessage) = 0;
};

} // namespace quillet::env
