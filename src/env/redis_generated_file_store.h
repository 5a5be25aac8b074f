#pragma once

#include "env/generated_file_store.h"
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "env/server_events.h"
#include "redis/redis_client.h"

#include <chrono>
#include <memory>

namespace quillet::env {

// Generated files for several servers side by side: a page served by one server names files
// (/t/...) that the terminal may fetch from another. Every file is kept in the server's local
// folder as with one server, and its bytes in Redis ("quillet:file:<name>" with the file's
// lifetime, "quillet:credentials-file:<name>" with the short one of credentials), so that any
// server can answer for it: a server that does not hold a requested file fetches it from Redis into
// its folder and serves it from there, with the same answer as the server that made it. Redis that
// cannot be reached leaves the local folder serving as with one server, and says so in the log.
class TRedisGeneratedFileStore : public TGeneratedFileStore {
public:
  TRedisGeneratedFileStore(std::unique_ptr<TLocalFolderStore> aLocal,
                           std::unique_ptr<redis::TRedisClient> aClient,
                           std::chrono::minutes aLifetime, IServerEvents& aEvents);

  // Held when Redis holds it (its lifetime there starts again) or, without Redis, the folder.
  bool Reuse(const std::string& aName) override;
  void Write(const std::string& aName, std::span<const std::byte> aContent,
             bool aCredentials) override;
  void Remove(const std::string& aName) override;
  void Serve(const std::string& aName, const TEnvironmentRequest& aRequest,
             http::TResponse& aResponseInfo) override;
  // The local folder's; Redis forgets by its own time to live.
  TGeneratedFileStats Sweep(const TGeneratedFileSweepLimits& aLimits) override;
  TGeneratedFileStats Count() const override;

private:
  std::chrono::milliseconds CredentialLifetime() const;
  void Report(const char* aWhat, const std::exception& aError) const;

  const std::unique_ptr<TLocalFolderStore> fLocal;
  const std::unique_ptr<redis::TRedisClient> fClient;
  const std::chrono::milliseconds fLifetime;
  IServerEvents& fEvents;
};

// The key generated names are keyed with, the same on every server that shares aClient's Redis:
// the first server to ask stores a random one there. When Redis cannot be reached, this run's
// own key (RunGeneratedFileKey): files are then made once per server instead of once per site,
// and aEvents hears of it.
TGeneratedFileKey SharedGeneratedFileKey(redis::TRedisClient& aClient, IServerEvents& aEvents);

} // namespace quillet::env
