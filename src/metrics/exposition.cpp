#include "metrics/exposition.h"

#include <charconv>

namespace quillet::metrics {

namespace {

// The shortest text that reads back as the same double ("0.005", "2.5", "10").
std::string Number(double aValue) {
  // The shortest form of a double has at most 24 characters, so it fits. to_chars ignores the
  // locale, so the decimal sign stays a point, and it writes no terminating zero, hence the end
  // pointer.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, aValue);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

// Appends lines to one text and checks no order: the caller has to write Family before the samples
// of that family.
class TWriter {
public:
  void Family(std::string_view aName, std::string_view aType, std::string_view aHelp) {
    fText.append("# HELP ").append(aName).append(" ").append(aHelp).append("\n");
    fText.append("# TYPE ").append(aName).append(" ").append(aType).append("\n");
  }

  // aLabels: ready label pairs without braces ("environment=\"Lager\""), may be empty.
  void Sample(std::string_view aName, std::string_view aLabels, std::string_view aValue) {
    fText.append(aName);
    if (!aLabels.empty())
      fText.append("{").append(aLabels).append("}");
    fText.append(" ").append(aValue).append("\n");
  }
  void Sample(std::string_view aName, std::string_view aLabels, std::uint64_t aValue) {
    Sample(aName, aLabels, std::to_string(aValue));
  }

  void Histogram(std::string_view aName, const std::string& aLabels, const THistogram& aHistogram) {
    // One snapshot feeds all the lines, so the +Inf bucket and _count agree even while requests
    // are being observed.
    const THistogram::TSnapshot snapshot = aHistogram.Snapshot();
    const std::string name(aName);
    // The comma belongs to the prefix because le follows: environment="Lager" gives
    // {environment="Lager",le="0.005"}, and no labels give {le="0.005"}.
    const std::string prefix = aLabels.empty() ? std::string() : aLabels + ",";
    for (std::size_t i = 0; i < THistogram::kBounds.size(); ++i)
      Sample(name + "_bucket", prefix + "le=\"" + Number(THistogram::kBounds[i]) + "\"",
             snapshot.Cumulative[i]);
    Sample(name + "_bucket", prefix + "le=\"+Inf\"", snapshot.Count);
    Sample(name + "_sum", aLabels, Number(snapshot.SumSeconds));
    Sample(name + "_count", aLabels, snapshot.Count);
  }

  std::string Take() { return std::move(fText); }

private:
  std::string fText;
};

std::string Label(std::string_view aName, std::string_view aValue) {
  return std::string(aName) + "=\"" + EscapeLabelValue(aValue) + "\"";
}

// Tells whether at least one operation has a timed call. Refused inputs are not timed, so an
// environment with nothing but those counts as not having called NAV.
bool CalledNav(const TEnvironmentMetrics& aEnvironment) {
  for (std::size_t op = 0; op < kNavOperationCount; ++op)
    if (aEnvironment.NavCallDuration(static_cast<TNavOperation>(op)).Snapshot().Count != 0)
      return true;
  return false;
}

} // namespace

// Works in one pass over the input, so a backslash added by an escape is not escaped again: a"b
// becomes a\"b, and a\b becomes a\\b.
std::string EscapeLabelValue(std::string_view aValue) {
  std::string escaped;
  escaped.reserve(aValue.size());
  for (const char c : aValue) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

std::string Exposition(const TMetrics& aMetrics, const TGauges& aGauges) {
  const auto environments = aMetrics.Environments();
  TWriter out;

  out.Family("quillet_requests_total", "counter",
             "Requests answered, by environment (empty: none named) and HTTP status.");
  for (const TEnvironmentMetrics* environment : environments)
    for (const auto& [status, count] : environment->RequestsByStatus())
      out.Sample("quillet_requests_total",
                 Label("environment", environment->Name()) + "," +
                     Label("status", std::to_string(status)),
                 count);

  out.Family("quillet_request_duration_seconds", "histogram",
             "Time taken to make each answer, from the handed-over request to the answer ready "
             "to send.");
  for (const TEnvironmentMetrics* environment : environments)
    out.Histogram("quillet_request_duration_seconds", Label("environment", environment->Name()),
                  environment->RequestDuration());

  out.Family("quillet_nav_call_duration_seconds", "histogram",
             "Duration of NAV web-service calls, by environment and NAV operation.");
  for (const TEnvironmentMetrics* environment : environments)
    for (std::size_t op = 0; op < kNavOperationCount; ++op) {
      const auto operation = static_cast<TNavOperation>(op);
      const THistogram& histogram = environment->NavCallDuration(operation);
      if (histogram.Snapshot().Count != 0)
        out.Histogram("quillet_nav_call_duration_seconds",
                      Label("environment", environment->Name()) + "," +
                          Label("operation", NavOperationName(operation)),
                      histogram);
    }

  out.Family(
      "quillet_nav_errors_total", "counter",
      "Failed NAV calls, by environment and kind (unreachable, timeout, http, fault, auth).");
  for (const TEnvironmentMetrics* environment : environments) {
    if (!CalledNav(*environment))
      continue;
    for (std::size_t kind = nrUnreachable; kind <= nrAuth; ++kind) {
      const auto result = static_cast<TNavResult>(kind);
      out.Sample("quillet_nav_errors_total",
                 Label("environment", environment->Name()) + "," +
                     Label("kind", NavResultName(result)),
                 environment->NavErrors(result));
    }
  }

  out.Family("quillet_refused_inputs_total", "counter",
             "Form values refused before they reached NAV (a character XML cannot carry), by "
             "environment.");
  for (const TEnvironmentMetrics* environment : environments)
    if (CalledNav(*environment) || environment->RefusedInputs() != 0)
      out.Sample("quillet_refused_inputs_total", Label("environment", environment->Name()),
                 environment->RefusedInputs());

  out.Family("quillet_sessions", "gauge",
             "Terminal sessions held, by environment and state (logged_in, anonymous).");
  for (const auto& sessions : aGauges.Sessions) {
    out.Sample("quillet_sessions",
               Label("environment", sessions.Environment) + "," + Label("state", "logged_in"),
               sessions.LoggedIn);
    out.Sample("quillet_sessions",
               Label("environment", sessions.Environment) + "," + Label("state", "anonymous"),
               sessions.Anonymous);
  }

  out.Family("quillet_speech_cache_hits_total", "counter",
             "Spoken texts taken from the speech cache.");
  out.Sample("quillet_speech_cache_hits_total", "", aGauges.SpeechCacheHits);
  out.Family("quillet_speech_cache_misses_total", "counter",
             "Spoken texts that had to be synthesised.");
  out.Sample("quillet_speech_cache_misses_total", "", aGauges.SpeechCacheMisses);

  out.Family("quillet_generated_files", "gauge",
             "Generated files in the temporary folder (spoken prompts, QR codes, sheets, logs).");
  out.Sample("quillet_generated_files", "", aGauges.GeneratedFiles);
  out.Family("quillet_generated_bytes", "gauge", "Total size of the generated files.");
  out.Sample("quillet_generated_bytes", "", aGauges.GeneratedBytes);

  out.Family("quillet_connections_open", "gauge", "HTTP connections open at the moment.");
  out.Sample("quillet_connections_open", "", aGauges.ConnectionsOpen);
  out.Family("quillet_tls_handshake_failures_total", "counter",
             "HTTPS connections whose TLS handshake failed (an old client, a distrusted "
             "certificate, a scanner).");
  out.Sample("quillet_tls_handshake_failures_total", "", aGauges.TlsHandshakeFailures);

  if (aGauges.Redis) {
    out.Family("quillet_redis_round_trips_total", "counter",
               "Round trips to the shared session store that got their answers.");
    out.Sample("quillet_redis_round_trips_total", "", aGauges.Redis->RoundTrips);
    out.Family("quillet_redis_errors_total", "counter",
               "Calls to the shared session store that failed (unreachable, time-out).");
    out.Sample("quillet_redis_errors_total", "", aGauges.Redis->Errors);
    out.Family("quillet_redis_latency_seconds_total", "counter",
               "Time spent in round trips to the shared session store.");
    out.Sample("quillet_redis_latency_seconds_total", "",
               Number(static_cast<double>(aGauges.Redis->LatencyMicroseconds) / 1e6));
  }

  out.Family("quillet_build_info", "gauge", "Always 1; the label names the running version.");
  out.Sample("quillet_build_info", Label("version", aGauges.Version), std::uint64_t{1});
  return out.Take();
}

} // namespace quillet::metrics
