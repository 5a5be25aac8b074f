#pragma once

#include "metrics/histogram.h"
#include "metrics/nav_call.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::metrics {

// The counters of one environment (or of the requests that named none). Made before the
// listener opens; counting is lock-free.
class TEnvironmentMetrics {
public:
  explicit TEnvironmentMetrics(std::string aName) : fName(std::move(aName)) {}
  TEnvironmentMetrics(const TEnvironmentMetrics&) = delete;
  TEnvironmentMetrics& operator=(const TEnvironmentMetrics&) = delete;

  // The "environment" label: the configured code, a built-in's key, or empty.
  const std::string& Name() const { return fName; }

  // One answered request with its HTTP status.
  void RecordRequest(int aStatus, std::chrono::steady_clock::duration aDuration);
  // One NAV call made for a request of this environment.
  void RecordNavCall(const TNavCall& aCall);

  struct TStatusCount {
    int Status = 0;
    std::uint64_t Count = 0;
  };
  // The statuses answered at least once, in increasing order.
  std::vector<TStatusCount> RequestsByStatus() const;
  const THistogram& RequestDuration() const { return fRequestDuration; }
  const THistogram& NavCallDuration(TNavOperation aOperation) const {
    return fNavCallDuration[aOperation];
  }
  std::uint64_t NavErrors(TNavResult aKind) const {
    return fNavErrors[aKind].load(std::memory_order_relaxed);
  }
  // Form values refused before NAV (characters XML cannot carry).
  std::uint64_t RefusedInputs() const { return fRefusedInputs.load(std::memory_order_relaxed); }

private:
  static constexpr int kStatusSlots = 600; // 0 .. 599; other values count as 500

  const std::string fName;
  std::array<std::atomic<std::uint64_t>, kStatusSlots> fRequests{};
  THistogram fRequestDuration;
  std::array<THistogram, kNavOperationCount> fNavCallDuration;
  std::array<std::atomic<std::uint64_t>, kNavResultCount> fNavErrors{};
  std::atomic<std::uint64_t> fRefusedInputs{0};
};

} // namespace quillet::metrics
