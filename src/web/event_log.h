#pragma once

#include "env/server_events.h"
#include "nalo/event_log.h"
#include "platform/console.h"

#include <memory>
#include <string>
#include <string_view>

namespace quillet::web {

// The server's start-up messages (events 256-260), the limit of connections the open-file limit
// allows (262), failed requests (261), environments out of service (263), a renewed certificate
// that a reload could not use (264), and the failures met outside a request's answer: by the
// HTTP listener (265), a background save of a session file (266), the save at stop (267),
// closing a NAV session at logout (268), the sweep of generated files (269) and the shared
// session store (270). When the server
// was not started by the service manager, every message is also written to the console in its
// colour, so the operator sees the same lines. Reporting may happen on any thread: the system
// log and the console take their own locks.
class TEventLog : public nalo::TEventLog, public env::IServerEvents {
public:
  static constexpr std::uint16_t CategoryServerEvents = 1;
  static constexpr std::uint32_t EventConfigUsed = 256;
  static constexpr std::uint32_t EventConfigInitException = 257;
  static constexpr std::uint32_t EventWebserverStartException = 258;
  static constexpr std::uint32_t EventWebserverListening = 259;
  static constexpr std::uint32_t EventTempPathUsed = 260;
  static constexpr std::uint32_t EventRequestFailed = 261;
  static constexpr std::uint32_t EventConnectionsLimited = 262;
  static constexpr std::uint32_t EventEnvironmentUnavailable = 263;
  static constexpr std::uint32_t EventCertificateKept = 264;
  static constexpr std::uint32_t EventHTTPServerError = 265;
  static constexpr std::uint32_t EventSessionSaveFailed = 266;
  static constexpr std::uint32_t EventSessionsNotSaved = 267;
  static constexpr std::uint32_t EventNavSessionCloseFailed = 268;
  static constexpr std::uint32_t EventGeneratedFileNotDeleted = 269;
  static constexpr std::uint32_t EventSessionStoreFailed = 270;

  // The system log under the product's name, the process's console.
  explicit TEventLog(bool aLaunchedBySCM);
  TEventLog(bool aLaunchedBySCM, std::unique_ptr<platform::ISystemLog> aLog,
            platform::TConsole& aConsole);

  // The message table: category and event texts as the event viewer shows them.
  static const nalo::TMessageTable& Messages();

  // Texts are UTF-8.
  // The configuration file as the start found it (event 256): there already, copied from the
  // template aTemplate just now, or missing, so that every setting takes its default
  // (aCopyError: why the template could not be copied; empty: there is no template).
  void ConfigUsed(std::string_view aConfigFilename);
  void ConfigCopied(std::string_view aConfigFilename, std::string_view aTemplate);
  void ConfigMissing(std::string_view aConfigFilename, std::string_view aTemplate,
                     std::string_view aCopyError);
  void ConfigInitException(std::string_view aConfigFilename, std::string_view aMessage);
  void WebserverStartException(std::string_view aMessage);
  // The URLs of the configured environments: in the system log one line, separated by ", ";
  // on the console each on its own indented line. Without any, the server's base URL aBaseURL
  // and where an environment is to be added (the configuration file aConfigFilename).
  void WebserverListingen(const std::vector<std::string>& aURIs, std::string_view aBaseURL,
                          std::string_view aConfigFilename);
  void TempPathUsed(std::string_view aTempPath);
  // A request of the environment aCode (empty: none) for aPath failed with aMessage; the
  // terminal was shown a text without these details.
  void RequestFailed(std::string_view aCode, std::string_view aPath, std::string_view aMessage);
  // The open-file limit allows fewer concurrent connections than MaxConnections asks for.
  void ConnectionsLimited(std::uint64_t aFileLimit, std::size_t aConnections,
                          std::size_t aConfigured);
  // An environment that cannot serve (its session file cannot be read); the others serve on.
  void EnvironmentUnavailable(std::string_view aCode, std::string_view aReason);
  // A reload could not use the certificate (aMessage names the file and the cause); the running
  // listener serves on with the certificate it has.
  void CertificateKept(std::string_view aMessage);
  // A line of the HTTP listener's error log (http::TErrorLog), as it stands.
  void HTTPServerError(std::string_view aLine);
  // Saving the environments at stop failed with aMessage.
  void SessionsNotSaved(std::string_view aMessage);
  void SessionSaveFailed(std::string_view aCode, std::string_view aMessage) override;
  void SessionStoreFailed(std::string_view aCode, std::string_view aWhat,
                          std::string_view aMessage) override;
  void NavSessionCloseFailed(std::string_view aCode, std::string_view aMessage) override;
  void GeneratedFileNotDeleted(std::string_view aPath, std::string_view aMessage) override;

  // Fills in %1, %2, ... in turn, each round working on the result of the previous one.
  static std::string ConsoleText(std::string_view aText, const std::vector<std::string>& aStrings);

private:
  void Report(bool aError, std::uint32_t aEventId, int aColour, std::string_view aConsoleText,
              const std::vector<std::string>& aStrings);
  void Echo(int aColour, std::string_view aConsoleText, const std::vector<std::string>& aStrings);
  // A console line as it stands (its line breaks are meant).
  void EchoLine(int aColour, std::string_view aLine);

  bool fLaunchedBySCM;
  platform::TConsole& fConsole;
};

} // namespace quillet::web
