#pragma once

#include "env/environments.h"
#include "env/request_failure.h"

#include <string>

namespace quillet::http {
class TParams;
struct TRequest;
class TResponse;
} // namespace quillet::http

namespace quillet::env {
class TResourceEnvironment;
} // namespace quillet::env

namespace quillet::metrics {
class TMetrics;
} // namespace quillet::metrics

namespace quillet::web {

// A pressed submit button, name "[" value "]" with an empty value, becomes the parameter name
// with that value; other parameters stay as they are. Only an empty value is a button (the page
// builder's buttons carry none): a typed value holding brackets and a final "=" stays as typed.
void RewriteButtonParams(http::TParams& aParams);

// What the router takes from the configuration, fixed while it runs.
struct TRouterSettings {
  std::string BaseURL;             // see TWebserver::BaseURL
  bool HTTPSOnly = false;          // plain HTTP redirects to HTTPS
  bool EnvironmentListing = false; // the default page lists the configured environments
  std::string TempPath;            // where HTML log files go
};

// The request handler every request passes through: canonical URL, split, classification,
// button rewrite, routing to the environment of the first path segment, default page, error
// paragraph, HTML log; every answer may be framed by Quillet's own pages only
// (web/frame_policy.h). It takes no lock: it only reads its settings and the registry, which
// does not change while requests run, and runs concurrently for many requests.
class TRouter {
public:
  // aResources: the registry's "r" (null: no quick answers).
  TRouter(TRouterSettings aSettings, env::TEnvironments& aEnvironments,
          env::TResourceEnvironment* aResources, metrics::TMetrics& aMetrics,
          env::TFailureLog aFailureLog);
  TRouter(const TRouter&) = delete;
  TRouter& operator=(const TRouter&) = delete;

  void ServerCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);
  // The listener's quick path: a file of Resources held in memory is answered here, on the
  // listener's own thread, exactly as ServerCommandGet would answer it; false for everything else.
  bool QuickCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);

private:
  // ServerCommandGet without the framing rule.
  void Answer(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo);
  // The environment of a first path segment: percent-decoded, then as sent; nullptr if none.
  env::TEnvironment* FindEnvironment(const std::string& aEnv) const;
  void DefaultPage(http::TResponse& aResponseInfo) const;

  const TRouterSettings fSettings;
  env::TEnvironments& fEnvironments;
  env::TResourceEnvironment* const fResources;
  metrics::TMetrics& fMetrics;
  const env::TFailureLog fFailureLog;
};

} // namespace quillet::web
