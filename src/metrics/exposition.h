#pragma once

#include "metrics/metrics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::metrics {

// The content type of the text exposition format.
inline constexpr std::string_view kExpositionContentType =
    "text/plain; version=0.0.4; charset=utf-8";

// Values read at the moment of a scrape rather than counted.
struct TGauges {
  struct TSessions {
    std::string Environment;
    std::uint64_t LoggedIn = 0;
    std::uint64_t Anonymous = 0;
  };
  std::vector<TSessions> Sessions;
  std::uint64_t SpeechCacheHits = 0;
  std::uint64_t SpeechCacheMisses = 0;
  std::uint64_t GeneratedFiles = 0;
  std::uint64_t GeneratedBytes = 0;
  std::uint64_t ConnectionsOpen = 0;
  std::uint64_t TlsHandshakeFailures = 0;
  // The shared session store's client, when the sessions live in Redis.
  struct TRedis {
    std::uint64_t RoundTrips = 0;
    std::uint64_t Errors = 0;
    std::uint64_t LatencyMicroseconds = 0; // sum over the round trips
  };
  std::optional<TRedis> Redis;
  std::string Version;
};

// Every metric in the Prometheus text format, version 0.0.4: a HELP and a TYPE line per family,
// then its samples.
std::string Exposition(const TMetrics& aMetrics, const TGauges& aGauges);

// A label value with backslash, double quote and line feed escaped as the format asks.
std::string EscapeLabelValue(std::string_view aValue);

} // namespace quillet::metrics
