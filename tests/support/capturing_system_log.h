#pragma once

#include "platform/system_log.h"

#include <string>
#include <vector>

namespace quillet::test {

struct TSystemLogEntry {
  platform::TSystemLogLevel Level;
  std::string Text;
};

// A system log that keeps its entries in a list owned by the test (the log object itself
// usually belongs to the code under test). With aFail every write raises.
class TCapturingSystemLog : public platform::ISystemLog {
public:
  explicit TCapturingSystemLog(std::vector<TSystemLogEntry>& aEntries, bool aFail = false)
      : fEntries(aEntries), fFail(aFail) {}

  void Write(platform::TSystemLogLevel aLevel, std::string_view aText) override;

private:
  std::vector<TSystemLogEntry>& fEntries;
  bool fFail;
};

} // namespace quillet::test
