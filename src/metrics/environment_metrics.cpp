/*
 * Counts answered requests and NAV calls in relaxed atomics that many threads may raise at once,
 * and lists the non-zero status counts for a scrape.
 */
#include "metrics/environment_metrics.h"

namespace quillet::metrics {

void TEnvironmentMetrics::RecordRequest(int aStatus,
                                        std::chrono::steady_clock::duration aDuration) {
  // Values outside the array share slot 500: 404 is counted as 404, while -1 or 600 is counted as
  // 500.
  const int slot = aStatus >= 0 && aStatus < kStatusSlots ? aStatus : 500;
  fRequests[static_cast<std::size_t>(slot)].fetch_add(1, std::memory_order_relaxed);
  fRequestDuration.Observe(aDuration);
}

void TEnvironmentMetrics::RecordNavCall(const TNavCall& aCall) {
  if (aCall.Result == nrRefusedInput) {
    // Nothing went to NAV: neither a call's duration nor a NAV error.
    fRefusedInputs.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Failed calls are timed as well; only the error counter depends on the result.
  fNavCallDuration[aCall.Operation].Observe(aCall.Duration);
  if (aCall.Result != nrOk)
    fNavErrors[aCall.Result].fetch_add(1, std::memory_order_relaxed);
}

std::vector<TEnvironmentMetrics::TStatusCount> TEnvironmentMetrics::RequestsByStatus() const {
  std::vector<TStatusCount> counts;
  for (int status = 0; status < kStatusSlots; ++status) {
    const std::uint64_t count =
        fRequests[static_cast<std::size_t>(status)].load(std::memory_order_relaxed);
    if (count != 0)
      counts.push_back({status, count});
  }
  return counts;
}

} // namespace quillet::metrics
