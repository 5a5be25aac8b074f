#pragma once

#include <string>
#include <string_view>

namespace quillet::platform {

enum class TSystemLogLevel { slInformation, slError };

// The operating system's log for service events.
class ISystemLog {
public:
  virtual ~ISystemLog() = default;
  // One entry; the text may span several lines.
  virtual void Write(TSystemLogLevel aLevel, std::string_view aText) = 0;
};

// syslog with facility daemon under the given identifier (journald shows the entries).
// The C library keeps one connection per process: one object at a time.
class TSyslog : public ISystemLog {
public:
  explicit TSyslog(std::string aIdent);
  ~TSyslog() override;
  TSyslog(const TSyslog&) = delete;
  TSyslog& operator=(const TSyslog&) = delete;

  void Write(TSystemLogLevel aLevel, std::string_view aText) override;

private:
  // openlog keeps the pointer, so the text lives as long as the connection.
  std::string fIdent;
};

} // namespace quillet::platform
