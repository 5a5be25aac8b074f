/*
 * Builds the text entries for numbered events and hands them to the system log. Both report
 * methods go through Report, which has EntryText look up the category and the event in the same
 * table, escape the insertion strings and fill them in, and then writes the result. Without a log
 * nothing is built, and exceptions derived from std::exception end in Report.
 */
#include "nalo/event_log.h"

#include "text/log_line.h"

#include <exception>

namespace nalo {

namespace {

// Message texts end with a line break, which the log entry does not need.
std::string_view WithoutLineEnd(std::string_view aText) {
  // Takes off a whole run of line breaks, such as "\r\n". The result is a view into the argument
  // and must not outlive it.
  while (!aText.empty() && (aText.back() == '\n' || aText.back() == '\r')) {
    aText.remove_suffix(1);
  }
  return aText;
}

bool IsDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

} // namespace

TEventLog::TEventLog(const std::string& aSourceName, TMessageTable aMessages)
    : TEventLog(std::make_unique<quillet::platform::TSyslog>(aSourceName), std::move(aMessages)) {}

TEventLog::TEventLog(std::unique_ptr<quillet::platform::ISystemLog> aLog, TMessageTable aMessages)
    : fLog(std::move(aLog)), fMessages(std::move(aMessages)) {}

TEventLog::~TEventLog() = default;

void TEventLog::ReportInfo(std::uint16_t aCategory, std::uint32_t aEventId,
                           const std::vector<std::string>& aStrings) {
  Report(quillet::platform::TSystemLogLevel::slInformation, aCategory, aEventId, aStrings);
}

void TEventLog::ReportError(std::uint16_t aCategory, std::uint32_t aEventId,
                            const std::vector<std::string>& aStrings) {
  Report(quillet::platform::TSystemLogLevel::slError, aCategory, aEventId, aStrings);
}

std::string TEventLog::FillIn(std::string_view aText, const std::vector<std::string>& aStrings) {
  std::string result;
  std::size_t i = 0;
  while (i < aText.size()) {
    // A placeholder is a % and a digit from 1 to 9, with an optional second digit; %0 and a % at
    // the very end are plain text.
    if (aText[i] == '%' && i + 1 < aText.size() && IsDigit(aText[i + 1]) && aText[i + 1] != '0') {
      std::size_t end = i + 2;
      if (end < aText.size() && IsDigit(aText[end])) {
        ++end;
      }
      const std::size_t number = std::stoul(std::string(aText.substr(i + 1, end - i - 1)));
      // The longer number wins: with three strings, %12 is not read as %1 and a 2. It is copied
      // unchanged, as only the % is appended here and the digits then follow as plain text.
      if (number <= aStrings.size()) {
        result += aStrings[number - 1];
        i = end;
        continue;
      }
    }
    result += aText[i++];
  }
  return result;
}

std::string TEventLog::EntryText(std::uint16_t aCategory, std::uint32_t aEventId,
                                 const std::vector<std::string>& aStrings) const {
  std::string text = "Event " + std::to_string(aEventId);
  // An unknown category only leaves out the parentheses.
  if (const auto category = fMessages.find(aCategory); category != fMessages.end()) {
    text += " (" + std::string(WithoutLineEnd(category->second)) + ")";
  }
  text += ": ";
  // Insertion strings come from outside (NAV's fault texts among them): one entry stays one line.
  std::vector<std::string> strings;
  strings.reserve(aStrings.size());
  for (const std::string& inserted : aStrings) {
    strings.push_back(quillet::text::LogLineText(inserted));
  }
  if (const auto message = fMessages.find(aEventId); message != fMessages.end()) {
    return text + FillIn(WithoutLineEnd(message->second), strings);
  }
  // No text for this event: the insertion strings alone still tell what happened.
  for (std::size_t i = 0; i < strings.size(); ++i) {
    text += (i == 0 ? "" : "; ") + strings[i];
  }
  return text;
}

void TEventLog::Report(quillet::platform::TSystemLogLevel aLevel, std::uint16_t aCategory,
                       std::uint32_t aEventId, const std::vector<std::string>& aStrings) {
  if (!fLog) {
    return;
  }
  // EntryText is called inside the try as well, so a failure while building the text does not
  // reach the caller either.
  try {
    fLog->Write(aLevel, EntryText(aCategory, aEventId, aStrings));
  } catch (const std::exception&) {
    // A log that cannot be written must not stop the server from starting.
  }
}

} // namespace nalo
