#pragma once

#include "metrics/environment_metrics.h"

#include <memory>
#include <string>
#include <vector>

namespace quillet::metrics {

// The server's counters: one block per environment, made while the registry is built (before
// the listener opens) and only counted into afterwards, plus one for requests that name no
// environment. Owned by the web server; environments hold plain pointers to their block.
class TMetrics {
public:
  TMetrics() = default;
  TMetrics(const TMetrics&) = delete;
  TMetrics& operator=(const TMetrics&) = delete;

  // A new block for an environment; it lives as long as this object.
  TEnvironmentMetrics& AddEnvironment(std::string aName);
  // Requests that reached no environment (redirects to the canonical path, the default page).
  TEnvironmentMetrics& Unrouted() { return fUnrouted; }

  // Every block in the order of registration, the unrouted one first.
  std::vector<const TEnvironmentMetrics*> Environments() const;

private:
  TEnvironmentMetrics fUnrouted{""};
  std::vector<std::unique_ptr<TEnvironmentMetrics>> fEnvironments;
};

} // namespace quillet::metrics
