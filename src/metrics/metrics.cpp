/*
 * Creates the per-environment counter blocks and lists them for a scrape.
 */
#include "metrics/metrics.h"

namespace quillet::metrics {

TEnvironmentMetrics& TMetrics::AddEnvironment(std::string aName) {
  // Each block has its own allocation, so references handed out earlier survive growth of the
  // vector.
  fEnvironments.push_back(std::make_unique<TEnvironmentMetrics>(std::move(aName)));
  return *fEnvironments.back();
}

std::vector<const TEnvironmentMetrics*> TMetrics::Environments() const {
  std::vector<const TEnvironmentMetrics*> all{&fUnrouted};
  for (const auto& environment : fEnvironments)
    all.push_back(environment.get());
  return all;
}

} // namespace quillet::metrics
