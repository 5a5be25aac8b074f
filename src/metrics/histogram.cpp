/*
 * Sorts each duration into one bucket counter and adds it to a sum; a scrape turns the separate
 * buckets into running totals.
 */
#include "metrics/histogram.h"

#include <algorithm>

namespace quillet::metrics {

void THistogram::Observe(std::chrono::steady_clock::duration aDuration) {
  // A negative duration counts as zero; converted to unsigned for the sum it would become huge.
  const auto nanoseconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::nanoseconds>(aDuration).count());
  const double seconds = static_cast<double>(nanoseconds) / 1e9;
  // A bucket holds the observations up to and including its bound.
  const auto bucket = static_cast<std::size_t>(
      std::lower_bound(kBounds.begin(), kBounds.end(), seconds) - kBounds.begin());
  // 5 ms goes to slot 0, 6 ms to slot 1, and 12 s, above the last bound, to slot 11.
  fBuckets[bucket].fetch_add(1, std::memory_order_relaxed);
  fSumNanoseconds.fetch_add(static_cast<std::uint64_t>(nanoseconds), std::memory_order_relaxed);
}

THistogram::TSnapshot THistogram::Snapshot() const {
  TSnapshot snapshot;
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < kBounds.size(); ++i) {
    running += fBuckets[i].load(std::memory_order_relaxed);
    snapshot.Cumulative[i] = running;
  }
  // Built from the same loads as the buckets, so it cannot fall below the last of them.
  snapshot.Count = running + fBuckets[kBounds.size()].load(std::memory_order_relaxed);
  snapshot.SumSeconds = static_cast<double>(fSumNanoseconds.load(std::memory_order_relaxed)) / 1e9;
  return snapshot;
}

} // namespace quillet::metrics
