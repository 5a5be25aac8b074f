#include "web/event_log.h"

#include "nalo/project.h"
#include "text/log_line.h"

#include <exception>

namespace quillet::web {

namespace {

// The iterator-range constructor builds each std::string explicitly, as a string_view does not
// convert by itself. The copies no longer depend on the caller's buffers.
std::vector<std::string> Strings(std::initializer_list<std::string_view> aStrings) {
  return {aStrings.begin(), aStrings.end()};
}

} // namespace

TEventLog::TEventLog(bool aLaunchedBySCM)
    : TEventLog(aLaunchedBySCM,
                std::make_unique<platform::TSyslog>(nalo::Project().Product().Name()),
                platform::StandardConsole()) {}

// Messages() is static, so it can be called here while the base class is still being built.
TEventLog::TEventLog(bool aLaunchedBySCM, std::unique_ptr<platform::ISystemLog> aLog,
                     platform::TConsole& aConsole)
    : nalo::TEventLog(std::move(aLog), Messages()), fLaunchedBySCM(aLaunchedBySCM),
      fConsole(aConsole) {}

const nalo::TMessageTable& TEventLog::Messages() {
  static const nalo::TMessageTable messages{
      {CategoryServerEvents, "Server Events\r\n"},
      {EventConfigUsed, "Configuration file \"%1\" %2.\r\n"},
      {EventConfigInitException, "Error using the configuration file \"%1\": \"%2\".\r\n"},
      {EventWebserverStartException, "Failed to start the Web server: \"%1\".\r\n"},
      {EventWebserverListening, "It is listening to requests under: %1.\r\n"},
      {EventTempPathUsed, "Temporary path \"%1\" is used.\r\n"},
      {EventRequestFailed, "Error answering \"%2\" of the environment \"%1\": \"%3\".\r\n"},
      {EventConnectionsLimited, "The open-file limit %1 allows %2 concurrent connections; "
                                "MaxConnections %3 is lowered to that.\r\n"},
      {EventEnvironmentUnavailable,
       "The environment \"%1\" is out of service: \"%2\". The other environments serve on.\r\n"},
      {EventCertificateKept, "The certificate cannot be renewed: \"%1\". The listener keeps the "
                             "certificate it has.\r\n"},
      {EventHTTPServerError, "%1\r\n"},
      {EventSessionSaveFailed, "Saving the sessions of the environment \"%1\" failed: %2\r\n"},
      {EventSessionsNotSaved, "Saving the sessions failed: %1\r\n"},
      {EventNavSessionCloseFailed,
       "Environment %1: closing the NAV session at logout failed: %2\r\n"},
      {EventGeneratedFileNotDeleted, "Cannot delete the generated file %1: %2\r\n"},
      {EventSessionStoreFailed, "Environment %1: the session store failed %2: %3\r\n"},
  };
  return messages;
}

std::string TEventLog::ConsoleText(std::string_view aText,
                                   const std::vector<std::string>& aStrings) {
  std::string text(aText);
  for (std::size_t i = 0; i < aStrings.size(); ++i) {
    // The first string belongs to %1, hence i + 1.
    const std::string marker = "%" + std::to_string(i + 1);
    std::string next;
    std::size_t start = 0;
    for (auto found = text.find(marker); found != std::string::npos;
         found = text.find(marker, start)) {
      next.append(text, start, found - start);
      next += aStrings[i];
      // The search resumes behind the inserted string, so a string that itself contains "%1" is
      // not filled in again in the same round and the loop ends.
      start = found + marker.size();
    }
    // Adds the rest after the last marker, or the whole text when the marker does not occur.
    next.append(text, start);
    text = std::move(next);
  }
  return text;
}

void TEventLog::ConfigUsed(std::string_view aConfigFilename) {
  Report(false, EventConfigUsed, platform::ccLightGrey, "Configuration file \"%1\" %2.",
         Strings({aConfigFilename, "is used"}));
}

void TEventLog::ConfigCopied(std::string_view aConfigFilename, std::string_view aTemplate) {
  Report(false, EventConfigUsed, platform::ccLightGrey, "Configuration file \"%1\" %2.",
         Strings({aConfigFilename,
                  "is used, copied from the template \"" + std::string(aTemplate) + "\""}));
}

void TEventLog::ConfigMissing(std::string_view aConfigFilename, std::string_view aTemplate,
                              std::string_view aCopyError) {
  const std::string state =
      aCopyError.empty() ? "does not exist and there is no template \"" + std::string(aTemplate) +
                               "\" to copy: every setting takes its default"
                         : "does not exist and the template \"" + std::string(aTemplate) +
                               "\" cannot be copied (" + std::string(aCopyError) +
                               "): every setting takes its default";
  Report(false, EventConfigUsed, platform::ccLightGrey, "Configuration file \"%1\" %2.",
         Strings({aConfigFilename, state}));
}

void TEventLog::ConfigInitException(std::string_view aConfigFilename, std::string_view aMessage) {
  Report(true, EventConfigInitException, platform::ccLightGrey,
         "Error using the configuration file \"%1\": \"%2\".",
         Strings({aConfigFilename, aMessage}));
}

void TEventLog::WebserverStartException(std::string_view aMessage) {
  Report(true, EventWebserverStartException, platform::ccLightRed,
         "Failed to start the Web server: \"%1\"", Strings({aMessage}));
}

void TEventLog::WebserverListingen(const std::vector<std::string>& aURIs, std::string_view aBaseURL,
                                   std::string_view aConfigFilename) {
  // The system log takes one line per entry (journald would show line breaks as escapes).
  std::string oneLine;
  std::string indented;
  for (const std::string& uri : aURIs) {
    oneLine += (oneLine.empty() ? "" : ", ") + uri;
    indented += "\r\n  " + text::LogLineText(uri);
  }
  if (aURIs.empty()) {
    oneLine = std::string(aBaseURL) +
              " (no environment is configured: add an [Environment<N>] section with Code, "
              "NAVWebserviceURI, NAVWebserviceName and NAVDefaultCompanyName to \"" +
              std::string(aConfigFilename) + "\" and count it in EnvironmentCount)";
    indented = text::LogLineText(oneLine);
  }
  ReportInfo(CategoryServerEvents, EventWebserverListening, {oneLine});
  EchoLine(platform::ccLightGrey, ConsoleText("It is listening to requests under %1.", {indented}));
}

void TEventLog::TempPathUsed(std::string_view aTempPath) {
  Report(false, EventTempPathUsed, platform::ccLightGrey, "Temporary path \"%1\" is used.",
         Strings({aTempPath}));
}

void TEventLog::RequestFailed(std::string_view aCode, std::string_view aPath,
                              std::string_view aMessage) {
  // The order code, path, message is fixed by the markers in both texts; an empty code shows as
  // empty quotes.
  Report(true, EventRequestFailed, platform::ccLightRed,
         "Error answering \"%2\" of the environment \"%1\": \"%3\".",
         Strings({aCode, aPath, aMessage}));
}

void TEventLog::ConnectionsLimited(std::uint64_t aFileLimit, std::size_t aConnections,
                                   std::size_t aConfigured) {
  Report(false, EventConnectionsLimited, platform::ccLightGrey,
         "The open-file limit %1 allows %2 concurrent connections; MaxConnections %3 is lowered "
         "to that.",
         {std::to_string(aFileLimit), std::to_string(aConnections), std::to_string(aConfigured)});
}

void TEventLog::EnvironmentUnavailable(std::string_view aCode, std::string_view aReason) {
  Report(true, EventEnvironmentUnavailable, platform::ccLightRed,
         "The environment \"%1\" is out of service: \"%2\". The other environments serve on.",
         Strings({aCode, aReason}));
}

void TEventLog::CertificateKept(std::string_view aMessage) {
  Report(true, EventCertificateKept, platform::ccLightRed,
         "The certificate cannot be renewed: \"%1\". The listener keeps the certificate it has.",
         Strings({aMessage}));
}

void TEventLog::HTTPServerError(std::string_view aLine) {
  Report(true, EventHTTPServerError, platform::ccLightRed, "%1", Strings({aLine}));
}

void TEventLog::SessionSaveFailed(std::string_view aCode, std::string_view aMessage) {
  Report(true, EventSessionSaveFailed, platform::ccLightRed,
         "Saving the sessions of the environment \"%1\" failed: %2", Strings({aCode, aMessage}));
}

void TEventLog::SessionsNotSaved(std::string_view aMessage) {
  Report(true, EventSessionsNotSaved, platform::ccLightRed, "Saving the sessions failed: %1",
         Strings({aMessage}));
}

void TEventLog::SessionStoreFailed(std::string_view aCode, std::string_view aWhat,
                                   std::string_view aMessage) {
  Report(true, EventSessionStoreFailed, platform::ccLightRed,
         "Environment %1: the session store failed %2: %3", Strings({aCode, aWhat, aMessage}));
}

void TEventLog::NavSessionCloseFailed(std::string_view aCode, std::string_view aMessage) {
  Report(true, EventNavSessionCloseFailed, platform::ccLightRed,
         "Environment %1: closing the NAV session at logout failed: %2",
         Strings({aCode, aMessage}));
}

void TEventLog::GeneratedFileNotDeleted(std::string_view aPath, std::string_view aMessage) {
  Report(true, EventGeneratedFileNotDeleted, platform::ccLightRed,
         "Cannot delete the generated file %1: %2", Strings({aPath, aMessage}));
}

// The system log comes first, so the entry is handed over there before the console is tried.
// aError picks the severity only; the category is the same for both.
void TEventLog::Report(bool aError, std::uint32_t aEventId, int aColour,
                       std::string_view aConsoleText, const std::vector<std::string>& aStrings) {
  if (aError) {
    ReportError(CategoryServerEvents, aEventId, aStrings);
  } else {
    ReportInfo(CategoryServerEvents, aEventId, aStrings);
  }
  Echo(aColour, aConsoleText, aStrings);
}

void TEventLog::Echo(int aColour, std::string_view aConsoleText,
                     const std::vector<std::string>& aStrings) {
  // Insertion strings come from outside (NAV's fault texts among them): they can neither split
  // the console line nor colour the console.
  std::vector<std::string> strings;
  strings.reserve(aStrings.size());
  for (const std::string& inserted : aStrings) {
    strings.push_back(text::LogLineText(inserted));
  }
  // Escaping only the strings leaves the fixed text, including its own layout, untouched.
  EchoLine(aColour, ConsoleText(aConsoleText, strings));
}

void TEventLog::EchoLine(int aColour, std::string_view aLine) {
  // Tested here, the one place that writes to the console, so it covers Echo and the address list
  // alike.
  if (fLaunchedBySCM) {
    return;
  }
  try {
    fConsole.SetColour(aColour);
    fConsole.WriteLine(aLine);
  } catch (const std::exception&) {
    // The console echo is a courtesy; a closed standard output must not stop the start.
  }
}

} // namespace quillet::web
