/*
 * Answers a request for the server's metrics as one text. Answer fills a fresh TGauges with values
 * read at that moment, from the sessions, the speech cache, the generated files, the connections
 * and Redis, and Exposition joins them with the metrics in fMetrics. A source that is absent is
 * skipped or reported as 0, so the others still appear.
 */
#include "admin/metrics_environment.h"

#include "admin/terminals.h"
#include "env/generated_files.h"
#include "http/response.h"
#include "media/speech.h"
#include "metrics/exposition.h"
#include "metrics/metrics.h"
#include "nalo/project.h"

namespace quillet::admin {

// Either function may be empty; Answer then reports 0 for it. The address list goes to the base
// class, which checks the client before Answer runs.
TMetricsEnvironment::TMetricsEnvironment(http::TAddressList aAllowed,
                                         const metrics::TMetrics& aMetrics,
                                         std::function<std::size_t()> aOpenConnections,
                                         std::function<std::uint64_t()> aHandshakeFailures)
    : TGuardedEnvironment(std::move(aAllowed)), fMetrics(aMetrics),
      fOpenConnections(std::move(aOpenConnections)),
      fHandshakeFailures(std::move(aHandshakeFailures)) {}

void TMetricsEnvironment::Answer(env::TEnvironmentRequest& aRequest,
                                 http::TResponse& aResponseInfo) {
  if (!aRequest.Document.empty() || !aRequest.Path.empty()) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  metrics::TGauges gauges;
  if (aRequest.Environments != nullptr)
    for (const TEnvironmentTerminals& terminals : CollectTerminals(*aRequest.Environments)) {
      // Added before the sessions are counted, so an environment in the list without any still
      // gets its entry. Five sessions with three logged in give LoggedIn 3 and Anonymous 2.
      metrics::TGauges::TSessions& counts = gauges.Sessions.emplace_back();
      counts.Environment = terminals.Environment->Code;
      for (const auto& session : terminals.Sessions)
        ++(session->LoggedIn() ? counts.LoggedIn : counts.Anonymous);
    }
  const media::TSpeechCacheCounts speech = media::SpeechCacheCounts();
  gauges.SpeechCacheHits = speech.Hits;
  gauges.SpeechCacheMisses = speech.Misses;
  if (GeneratedFiles != nullptr) {
    const env::TGeneratedFileStats files = GeneratedFiles->Stats();
    gauges.GeneratedFiles = files.Files;
    gauges.GeneratedBytes = files.Bytes;
  }
  gauges.ConnectionsOpen = fOpenConnections ? fOpenConnections() : 0;
  gauges.TlsHandshakeFailures = fHandshakeFailures ? fHandshakeFailures() : 0;
  // The cast passes over environments that keep no sessions, and the second test those without a
  // shared store. If none has one, gauges.Redis is left as constructed.
  if (aRequest.Environments != nullptr)
    for (const auto& entry : aRequest.Environments->Entries())
      if (const auto* sessions =
              dynamic_cast<const env::TSessionEnvironment*>(entry.Environment.get());
          sessions && sessions->SharedStore()) {
        const redis::TRedisClient& client = sessions->SharedStore()->Client();
        gauges.Redis = metrics::TGauges::TRedis{client.RoundTrips(), client.Errors(),
                                                client.LatencyMicroseconds()};
        break; // one store serves every environment
      }
  gauges.Version = nalo::Project().Product().Version().AsPrettyString();

  // The values hold only for this moment, so a cached answer would hide later changes.
  ResponseNoCache(aResponseInfo);
  aResponseInfo.ContentType = std::string(metrics::kExpositionContentType);
  aResponseInfo.ContentText = metrics::Exposition(fMetrics, gauges);
}

} // namespace quillet::admin
