#pragma once

#include "host/windows_service.h"

#include <memory>
#include <string>

namespace quillet::web {
class TWebserver;
} // namespace quillet::web

namespace quillet::host {

// The one service object of the process. Its start handler creates and starts the web server,
// its stop handler frees it (which saves the sessions).
class THandheldWindowsService : public TWindowsService {
public:
  // "Quillet" as name and display name, no description.
  static TWindowsServiceOptions DefaultServiceOptions();

  explicit THandheldWindowsService(const TWindowsServiceOptions& aOptions);
  // Stops the web server first.
  ~THandheldWindowsService() override;

  // Frees a running web server, then creates and starts a new one. Errors propagate; a server
  // whose start failed stays in Webserver until DoStop.
  void DoStart();
  // Frees the web server, if any.
  void DoStop();
  // Reads the configuration anew: a new web server takes the running one's place (the sessions
  // are saved and loaded again) and takes over its listener with the connections, unless the
  // ports changed (then the listener is opened anew). Errors propagate as for DoStart. Answers a
  // note for the service's status: why the renewed certificate is not used, or nothing.
  std::string DoReload();

  std::unique_ptr<web::TWebserver> Webserver;

private:
  // Reads the configuration into a new web server, not yet listening, and puts it in Webserver.
  void CreateWebserver();

  // A start found the configuration file; from then on its absence fails a start (a reload
  // must not fall back to the defaults unnoticed).
  bool fConfigurationFound = false;
};

} // namespace quillet::host
