#pragma once

#include "config/webserver_configuration.h"
#include "env/environment.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillet::env {
class TSessionEnvironment;
} // namespace quillet::env

namespace quillet::setup {

// The least free space the temporary folder's file system must have: the smaller of Bytes and
// Percent of its size; 0 in either switches the check off.
struct TFreeSpaceMinimum {
  std::uint64_t Bytes = config::webserver::TCommon::kDefaultHealthMinFreeTempBytes;
  int Percent = config::webserver::TCommon::kDefaultHealthMinFreeTempPercent;
};

// "health": for monitoring and load balancers. GET /health/ answers 200 "ok" when the listener
// accepts requests, every environment's session store can be written and the temporary folder
// is usable and has room; otherwise 503 with one reason a line. It creates no session and is
// never logged as a page; the reasons name no path.
class THealthEnvironment : public env::TInternalEnvironment {
public:
  // aListening: whether the listener accepts connections.
  THealthEnvironment(std::function<bool()> aListening, std::filesystem::path aTempPath,
                     TFreeSpaceMinimum aMinimumFree = {});

  void ExecuteRequest(env::TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

private:
  std::function<bool()> fListening;
  std::filesystem::path fTempPath;
  TFreeSpaceMinimum fMinimumFree;
};

// Why the file system of aFolder is too full (less free than aMinimum), or empty.
std::string FreeSpaceProblem(const std::filesystem::path& aFolder, TFreeSpaceMinimum aMinimum);

// Why a folder cannot take Quillet's files (missing, not a folder, another owner, not
// writable), or empty when it can.
std::string FolderProblem(const std::filesystem::path& aFolder);
// Why a session store cannot be saved (its folder or its file) or, for the shared store, why Redis
// does not answer; empty when all is well.
std::string SessionStoreProblem(const env::TSessionEnvironment& aEnvironment);

} // namespace quillet::setup
