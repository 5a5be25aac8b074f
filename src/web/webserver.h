#pragma once

#include "env/environments.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {
class TServer;
struct TRequest;
class TResponse;
} // namespace quillet::http

namespace quillet::env {
class TGeneratedFiles;
class TGeneratedFileSweep;
class TResourceEnvironment;
} // namespace quillet::env

namespace quillet::config::webserver {
class TConfiguration;
} // namespace quillet::config::webserver

namespace quillet::metrics {
class TMetrics;
} // namespace quillet::metrics

namespace quillet::web {

class TEventLog;
class TListenerLog;
class TRouter;

// The composition root of the running server: builds and owns the event log, the
// configuration, the HTTP listener, the environment registry and the router (web/router.h),
// which every request passes through, and hands each of them what it needs.
class TWebserver {
public:
  // Builds the event log, the configuration, the listener (not yet listening), the registry,
  // whose configured environments are application environments, or made by aFactory when it is
  // set (tests), and the router. aConfigurationRequired: the configuration file was found at an
  // earlier start of this process, so its absence now fails the start (event 257) instead of
  // running on defaults.
  explicit TWebserver(bool aLaunchedBySCM, const env::TEnvironments::TFactory& aFactory = {},
                      bool aConfigurationRequired = false);
  // Closes the listener (no request runs any more), saves the environments, frees the rest.
  ~TWebserver();
  TWebserver(const TWebserver&) = delete;
  TWebserver& operator=(const TWebserver&) = delete;

  // Opens the listener and reports the environment URLs.
  void Start();

  // A reload keeps the listener and its connections. Step one, on the old server: pauses the
  // listener (requests that arrive wait) and hands it out, so that this server can go and save
  // the sessions.
  std::unique_ptr<http::TServer> ReleaseListener();
  // Step two, on the server built from the new configuration, instead of Start: takes over
  // aRunning when it listens on the configured ports, with HTTPS on or off alike, else closes it
  // and opens the listener anew. A renewed certificate that cannot be used leaves the running
  // one in place (event 264); the answer then says so (empty: nothing to say).
  std::string TakeOver(std::unique_ptr<http::TServer> aRunning);

  // Whether the configuration file existed when it was read.
  bool ConfigurationFound() const;

  // "http://" + server name + (":" + port unless it is 80) + "/"; with HTTPSOnly
  // "https://" + server name + (":" + HTTPS port unless it is 443) + "/".
  std::string BaseURL() const;

  // The background sweep of generated files.
  const env::TGeneratedFileSweep& GeneratedFileSweep() const { return *fGeneratedFileSweep; }

  // The request handler: the router's (web/router.h).
  void ServerCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);

private:
  void Release();
  // Fills the registry; answers its "r". A code registered twice fails with a message naming it.
  env::TResourceEnvironment* BuildEnvironments(const env::TEnvironments::TFactory& aFactory);
  env::TResourceEnvironment* RegisterEnvironments(const env::TEnvironments::TFactory& aFactory);
  // Fails the start when an environment speaks and the configured voice is not installed.
  void CheckSpeech(const std::string& aVoice) const;
  void ReportListening() const;

  std::unique_ptr<TEventLog> fEventLog;
  // The listener's error log into fEventLog; shared with the listener, which may outlive this
  // server at a reload.
  std::shared_ptr<TListenerLog> fListenerLog;
  std::unique_ptr<config::webserver::TConfiguration> fConfiguration;
  // Before the listener: requests count into it until the listener has stopped.
  std::unique_ptr<metrics::TMetrics> fMetrics;
  std::unique_ptr<http::TServer> fServer;
  // The files generated for pages, published, served, swept and counted; declared before the
  // registry and the sweep, which use them.
  std::unique_ptr<env::TGeneratedFiles> fGeneratedFiles;
  std::unique_ptr<env::TEnvironments> fEnvironments;
  std::unique_ptr<env::TGeneratedFileSweep> fGeneratedFileSweep;
  // After the registry, which it reads; before the listener is started, which it serves.
  std::unique_ptr<TRouter> fRouter;
  std::string fBaseURL; // see BaseURL
  std::string fTempPath;
  // The configuration file's full name, where environments are added.
  std::string fConfigFile;
};

} // namespace quillet::web
