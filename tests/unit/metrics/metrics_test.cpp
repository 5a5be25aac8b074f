/*
 * Checks how durations, request statuses and NAV calls are counted, and how the counts appear in
 * the Prometheus text format. The histogram and the environment metrics are first tested alone.
 * The last test then fills several environments and a set of gauges, renders them together and
 * parses the text back into a map, so that samples can be compared whatever their order.
 */
#include "metrics/exposition.h"
#include "metrics/histogram.h"
#include "metrics/metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::metrics {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The durations 5ms and 10ms lie exactly on a bound and must count in that bucket; 20s lies beyond
// the last one.
TEST(Histogram, BucketsAreCumulativeAndBoundsInclusive) {
  THistogram histogram;
  for (const std::chrono::milliseconds duration : {1ms, 5ms, 7ms, 10ms, 300ms, 2000ms, 20000ms})
    histogram.Observe(duration);
  const THistogram::TSnapshot snapshot = histogram.Snapshot();
  // Bounds: 0.005 0.01 0.025 0.05 0.1 0.25 0.5 1 2.5 5 10
  const std::array<std::uint64_t, 11> expected{2, 4, 4, 4, 4, 4, 5, 5, 6, 6, 6};
  // The first bucket holds 1ms and 5ms, the second adds 7ms and 10ms, 300ms joins at 0.5 and 2s at
  // 2.5. The 20s observation is in none of them and shows only in Count, 7 against 6.
  EXPECT_EQ(snapshot.Cumulative, expected);
  EXPECT_EQ(snapshot.Count, 7u);
  // The durations add up to 22323ms.
  EXPECT_NEAR(snapshot.SumSeconds, 22.323, 1e-9);
}

TEST(EnvironmentMetrics, CountsStatusesAndNavCalls) {
  TEnvironmentMetrics metrics("Lager");
  for (const int status : {200, 200, 302, 404, 1000, -1})
    metrics.RecordRequest(status, 1ms);
  const auto byStatus = metrics.RequestsByStatus();
  // Six requests give four entries, 200, 302, 404 and 500 in ascending order. Stopping on another
  // size protects the indexing below.
  ASSERT_EQ(byStatus.size(), 4u);
  EXPECT_EQ(byStatus[0].Status, 200);
  EXPECT_EQ(byStatus[0].Count, 2u);
  EXPECT_EQ(byStatus[3].Status, 500); // what no HTTP status can be
  EXPECT_EQ(byStatus[3].Count, 2u);
  // Requests with an impossible status are timed like the others.
  EXPECT_EQ(metrics.RequestDuration().Snapshot().Count, 6u);

  // The slow call and the failed one are both timed, and a failure also counts under its kind.
  metrics.RecordNavCall({nopAppRequest, 30ms, nrOk});
  metrics.RecordNavCall({nopAppRequest, 2s, nrTimeout});
  metrics.RecordNavCall({nopCompanies, 3ms, nrAuth});
  EXPECT_EQ(metrics.NavCallDuration(nopAppRequest).Snapshot().Count, 2u);
  EXPECT_EQ(metrics.NavCallDuration(nopCompanies).Snapshot().Count, 1u);
  EXPECT_EQ(metrics.NavCallDuration(nopAppsGet).Snapshot().Count, 0u);
  EXPECT_EQ(metrics.NavErrors(nrTimeout), 1u);
  EXPECT_EQ(metrics.NavErrors(nrAuth), 1u);
  EXPECT_EQ(metrics.NavErrors(nrFault), 0u);
}

// The samples of an exposition: "name{labels}" -> value.
std::map<std::string, std::string> Samples(const std::string& aText) {
  std::map<std::string, std::string> samples;
  std::istringstream lines(aText);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#')
      continue;
    // Label values may contain blanks, as the environment name in the test below does, so the
    // value starts after the last blank. This relies on lines without a trailing timestamp.
    const auto blank = line.rfind(' ');
    samples[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return samples;
}

TEST(Exposition, EveryFamilyIsDeclaredOnceAndSamplesFollowTheFormat) {
  TMetrics metrics;
  // Quotes and a backslash in the name make the label need escaping.
  TEnvironmentMetrics& lager = metrics.AddEnvironment("Lager \"Süd\"\\1");
  lager.RecordRequest(200, 20ms);
  lager.RecordRequest(302, 2ms);
  lager.RecordNavCall({nopAppsGet, 40ms, nrOk});
  lager.RecordNavCall({nopAppRequest, 40ms, nrFault});
  metrics.AddEnvironment("r").RecordRequest(304, 1ms);
  // Requests that belong to no environment appear with an empty environment label.
  metrics.Unrouted().RecordRequest(302, 1ms);
  TGauges gauges;
  gauges.Sessions.push_back({"Lager", 3, 4});
  gauges.SpeechCacheHits = 5;
  gauges.SpeechCacheMisses = 6;
  gauges.GeneratedFiles = 7;
  gauges.GeneratedBytes = 8000;
  gauges.ConnectionsOpen = 9;
  gauges.Version = "1.12.0";

  const std::string text = Exposition(metrics, gauges);
  // Without the C++ escapes this reads Lager \"Süd\"\\1: each quote and each backslash gets a
  // backslash in front.
  const std::string lagerLabel = "environment=\"Lager \\\"Süd\\\"\\\\1\"";
  const auto samples = Samples(text);
  // Only a selection, as further samples are not an error. Of the two Lager requests, 2ms falls
  // within 0.005 and 20ms does not, hence 1 there and 2 at +Inf. The timeout count of 0 shows that
  // an environment with NAV calls also lists kinds that never occurred.
  const std::map<std::string, std::string> expected = {
      {"quillet_requests_total{" + lagerLabel + ",status=\"200\"}", "1"},
      {"quillet_requests_total{" + lagerLabel + ",status=\"302\"}", "1"},
      {"quillet_requests_total{environment=\"r\",status=\"304\"}", "1"},
      {"quillet_requests_total{environment=\"\",status=\"302\"}", "1"},
      {"quillet_request_duration_seconds_count{" + lagerLabel + "}", "2"},
      {"quillet_request_duration_seconds_bucket{" + lagerLabel + ",le=\"0.005\"}", "1"},
      {"quillet_request_duration_seconds_bucket{" + lagerLabel + ",le=\"+Inf\"}", "2"},
      {"quillet_nav_call_duration_seconds_count{" + lagerLabel + ",operation=\"AppsGet\"}", "1"},
      {"quillet_nav_call_duration_seconds_sum{" + lagerLabel + ",operation=\"AppsGet\"}", "0.04"},
      {"quillet_nav_errors_total{" + lagerLabel + ",kind=\"fault\"}", "1"},
      {"quillet_nav_errors_total{" + lagerLabel + ",kind=\"timeout\"}", "0"},
      {"quillet_sessions{environment=\"Lager\",state=\"logged_in\"}", "3"},
      {"quillet_sessions{environment=\"Lager\",state=\"anonymous\"}", "4"},
      {"quillet_speech_cache_hits_total", "5"},
      {"quillet_speech_cache_misses_total", "6"},
      {"quillet_generated_files", "7"},
      {"quillet_generated_bytes", "8000"},
      {"quillet_connections_open", "9"},
      {"quillet_build_info{version=\"1.12.0\"}", "1"},
  };
  for (const auto& [name, value] : expected) {
    ASSERT_TRUE(samples.contains(name)) << name << "\n" << text;
    EXPECT_EQ(samples.at(name), value) << name;
  }
  // Environments without NAV calls carry no NAV series.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("quillet_nav_errors_total{environment=\"r\"")));

  // One HELP and one TYPE line per family, before its samples.
  for (const std::string family :
       {"quillet_requests_total counter", "quillet_request_duration_seconds histogram",
        "quillet_nav_call_duration_seconds histogram", "quillet_nav_errors_total counter",
        "quillet_sessions gauge", "quillet_speech_cache_hits_total counter",
        "quillet_speech_cache_misses_total counter", "quillet_generated_files gauge",
        "quillet_generated_bytes gauge", "quillet_connections_open gauge",
        "quillet_build_info gauge"}) {
    // The line break in the search text makes the type match to its end.
    const auto type = text.find("# TYPE " + family + "\n");
    ASSERT_NE(type, std::string::npos) << family;
    EXPECT_EQ(text.find("# TYPE " + family + "\n", type + 1), std::string::npos) << family;
    const std::string name = family.substr(0, family.find(' '));
    // A missing HELP line fails here as well, because npos is larger than any position.
    EXPECT_LT(text.find("# HELP " + name + " "), type) << family;
  }
  // The format requires the last line to end with a line feed.
  EXPECT_EQ(text.back(), '\n');
}

} // namespace
} // namespace quillet::metrics
