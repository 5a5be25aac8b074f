#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quillet::metrics {

// A latency histogram with fixed upper bounds (the common Prometheus defaults, in seconds).
// Observing is two relaxed atomic additions and a short search: no lock, so any number of
// request threads may observe at once while a scrape reads.
class THistogram {
public:
  static constexpr std::array<double, 11> kBounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                  0.5,   1,    2.5,   5,    10};

  // What a scrape reports: cumulative counts per bound, then the count of all observations
  // (the "+Inf" bucket) and their sum. Count always equals the last cumulative bucket.
  struct TSnapshot {
    std::array<std::uint64_t, kBounds.size()> Cumulative{};
    std::uint64_t Count = 0;
    double SumSeconds = 0;
  };

  void Observe(std::chrono::steady_clock::duration aDuration);
  TSnapshot Snapshot() const;

private:
  // Observations per bucket, not cumulative, so that concurrent observing never makes a
  // scrape see a bucket smaller than the one below it. The last slot is above every bound.
  std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> fBuckets{};
  std::atomic<std::uint64_t> fSumNanoseconds{0};
};

} // namespace quillet::metrics
