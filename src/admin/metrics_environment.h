#pragma once

#include "admin/guarded_environment.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace quillet::metrics {
class TMetrics;
} // namespace quillet::metrics

namespace quillet::admin {

// The files Quillet generated in a folder: everything directly in it but the session files
// ("Sessions-<code>.ini" and the files a save writes before replacing one).
struct TGeneratedFiles {
  std::uint64_t Count = 0;
  std::uint64_t Bytes = 0;
};
TGeneratedFiles CountGeneratedFiles(const std::filesystem::path& aFolder);

// "metrics": the server's counters in the Prometheus text format, for monitoring systems.
class TMetricsEnvironment : public TGuardedEnvironment {
public:
  // aOpenConnections tells how many HTTP connections are open at the moment.
  TMetricsEnvironment(http::TAddressList aAllowed, const metrics::TMetrics& aMetrics,
                      std::function<std::size_t()> aOpenConnections);

protected:
  void Answer(env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) override;

private:
  const metrics::TMetrics& fMetrics;
  const std::function<std::size_t()> fOpenConnections;
};

} // namespace quillet::admin
