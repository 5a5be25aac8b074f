#pragma once

#include "env/environments.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {
class TParams;
class TServer;
struct TRequest;
class TResponse;
} // namespace quillet::http

namespace quillet::env {
class TGeneratedFileSweep;
class TResourceEnvironment;
} // namespace quillet::env

namespace quillet::host {
class TEventLog;
} // namespace quillet::host

namespace quillet::config::webserver {
class TConfiguration;
} // namespace quillet::config::webserver

namespace quillet::metrics {
class TMetrics;
} // namespace quillet::metrics

namespace quillet::web {

// A request path split into the environment name, the middle segments and the document.
struct TURI {
  env::RawUTF8 Env;
  env::TEnvironmentRequestPathArray Path;
  env::RawUTF8 Document;
};

// The canonical form of a request path: a last segment without "." gets a trailing "/".
std::string CanonicalPath(std::string_view aPath);
// Splits a request path (not percent-decoded; segments keep their case).
TURI SplitURI(std::string_view aPath);
// A pressed submit button, name "[" value "]" with an empty value, becomes the parameter name
// with that value; other parameters stay as they are. Only an empty value is a button (the page
// builder's buttons carry none): a typed value holding brackets and a final "=" stays as typed.
void RewriteButtonParams(http::TParams& aParams);
// The name of an HTML log file for a local time with milliseconds: "yyyy-mm-dd hhnnsszzz".
std::string HTMLLogTimestamp();

// The hub of the running server: the event log, the configuration, the HTTP listener and the
// environment registry, and the handler every request passes through.
class TWebserver {
public:
  // Builds the event log, the configuration, the listener (not yet listening) and the registry,
  // whose configured environments are application environments, or made by aFactory when it is
  // set (tests). aConfigurationRequired: the configuration file was found at an earlier start of
  // this process, so its absence now fails the start (event 257) instead of running on defaults.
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

  // The background sweep of generated files in the temporary folder (counts for metrics).
  const env::TGeneratedFileSweep& GeneratedFileSweep() const { return *fGeneratedFileSweep; }

  // The request handler: canonical URL, split, classification, button rewrite, routing,
  // default page, error paragraph, HTML log; every answer may be framed by Quillet's own pages
  // only (web/frame_policy.h).
  void ServerCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);
  // The listener's quick path: a file of Resources held in memory is answered here, on the
  // listener's own thread, exactly as ServerCommandGet would answer it; false for everything else.
  bool QuickCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);

private:
  // ServerCommandGet without the framing rule.
  void Answer(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);
  void BuildEnvironments(const env::TEnvironments::TFactory& aFactory);
  // Fails the start when an environment speaks and the configured voice is not installed.
  void CheckSpeech(const std::string& aVoice) const;
  // Writes a failed request's detail to the system log.
  void LogFailure(std::string_view aCode, std::string_view aPath, std::string_view aDetail) const;
  // The environment of a first path segment: percent-decoded, then as sent; nullptr if none.
  env::TEnvironment* FindEnvironment(const std::string& aEnv) const;
  void DefaultPage(http::TResponse& aResponseInfo) const;
  void LogHTML(const std::string& aContent) const;
  void ReportListening() const;

  std::unique_ptr<host::TEventLog> fEventLog;
  std::unique_ptr<config::webserver::TConfiguration> fConfiguration;
  // Before the listener: requests count into it until the listener has stopped.
  std::unique_ptr<metrics::TMetrics> fMetrics;
  std::unique_ptr<http::TServer> fServer;
  std::unique_ptr<env::TEnvironments> fEnvironments;
  env::TResourceEnvironment* fResources = nullptr; // "r", owned by fEnvironments
  std::unique_ptr<env::TGeneratedFileSweep> fGeneratedFileSweep;
  std::string fServername;
  bool fEnvironmentListing = false;
  bool fHTTPSOnly = false; // plain HTTP redirects, generated URLs name HTTPS
  std::string fTempPath;
  // The configuration file's full name, where environments are added.
  std::string fConfigFile;
  env::TFailureLog fFailureLog;
};

} // namespace quillet::web
