#pragma once

#include "config/webserver_configuration.h"
#include "http/server.h"

#include <chrono>
#include <cstddef>

namespace quillet::test {

// Listener options with the limits the configuration gives by default, on any free port.
inline http::TServerOptions DefaultServerOptions() {
  using TCommon = config::webserver::TCommon;
  http::TServerOptions options;
  options.MaxHeaderBytes = TCommon::kDefaultMaxRequestHeaderBytes;
  options.MaxBodyBytes = TCommon::kDefaultMaxRequestBodyBytes;
  options.ReadTimeout = std::chrono::seconds(TCommon::kDefaultRequestReadTimeout);
  options.MaxConnections = TCommon::kDefaultMaxConnections;
  options.MaxConnectionsPerAddress = TCommon::kDefaultMaxConnectionsPerAddress;
  return options;
}

} // namespace quillet::test
