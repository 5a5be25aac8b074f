#pragma once

#include <memory>

namespace quillet::web {
class TWebserver;
} // namespace quillet::web

namespace quillet::host {

// The one service object of the process. Its start handler creates and starts the web server,
// its stop handler frees it (which saves the sessions).
class THandheldWindowsService {
public:
  explicit THandheldWindowsService(bool aLaunchedBySCM = false);
  // Stops the web server first.
  ~THandheldWindowsService();
  THandheldWindowsService(const THandheldWindowsService&) = delete;
  THandheldWindowsService& operator=(const THandheldWindowsService&) = delete;

  // Frees a running web server, then creates and starts a new one. Errors propagate; a server
  // whose start failed stays in Webserver until DoStop.
  void DoStart();
  // Frees the web server, if any.
  void DoStop();

  bool LaunchedBySCM() const { return fLaunchedBySCM; }

  std::unique_ptr<web::TWebserver> Webserver;

private:
  bool fLaunchedBySCM;
};

} // namespace quillet::host
