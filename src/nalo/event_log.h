#pragma once

#include "platform/system_log.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nalo {

// Texts of categories and events by their number, with %1, %2, ... for insertion strings.
using TMessageTable = std::map<std::uint32_t, std::string>;

// Writes information and error events to the system log. Each entry names the event number
// and its category and carries the event's text with the insertion strings filled in, as an
// event viewer would show it. Failures to write are ignored: logging never stops the caller.
class TEventLog {
public:
  // Opens the system log under aSourceName.
  TEventLog(const std::string& aSourceName, TMessageTable aMessages);
  TEventLog(std::unique_ptr<quillet::platform::ISystemLog> aLog, TMessageTable aMessages);
  virtual ~TEventLog();
  TEventLog(const TEventLog&) = delete;
  TEventLog& operator=(const TEventLog&) = delete;

  void ReportInfo(std::uint16_t aCategory, std::uint32_t aEventId,
                  const std::vector<std::string>& aStrings);
  void ReportError(std::uint16_t aCategory, std::uint32_t aEventId,
                   const std::vector<std::string>& aStrings);

  // The entry's text: "Event 256 (Server Events): Configuration file "x" is used." Control
  // characters of the insertion strings are escaped (text::LogLineText).
  std::string EntryText(std::uint16_t aCategory, std::uint32_t aEventId,
                        const std::vector<std::string>& aStrings) const;

  // Replaces %1 ... %99 by the insertion strings in one pass, as event viewers do: an
  // insertion string is never searched again. Numbers without a string stay as they are.
  static std::string FillIn(std::string_view aText, const std::vector<std::string>& aStrings);

private:
  void Report(quillet::platform::TSystemLogLevel aLevel, std::uint16_t aCategory,
              std::uint32_t aEventId, const std::vector<std::string>& aStrings);

  std::unique_ptr<quillet::platform::ISystemLog> fLog;
  TMessageTable fMessages;
};

} // namespace nalo
