#pragma once

#include "admin/guarded_environment.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quillet::metrics {
class TMetrics;
} // namespace quillet::metrics

namespace quillet::admin {

// "metrics": the server's counters in the Prometheus text format, for monitoring systems.
class TMetricsEnvironment : public TGuardedEnvironment {
public:
  // aOpenConnections tells how many HTTP connections are open at the moment.
  TMetricsEnvironment(http::TAddressList aAllowed, const metrics::TMetrics& aMetrics,
                      std::function<std::size_t()> aOpenConnections,
                      std::function<std::uint64_t()> aHandshakeFailures = {});

protected:
  void Answer(env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) override;

private:
  const metrics::TMetrics& fMetrics;
  const std::function<std::size_t()> fOpenConnections;
  const std::function<std::uint64_t()> fHandshakeFailures; // of the HTTPS listener
};

} // namespace quillet::admin
