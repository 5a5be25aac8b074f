#pragma once

#include "env/environment.h"

#include <filesystem>
#include <functional>
#include <string>

namespace quillet::env {
class TSessionEnvironment;
} // namespace quillet::env

namespace quillet::setup {

// "health": for monitoring and load balancers. GET /health/ answers 200 "ok" when the listener
// accepts requests, every environment's session store can be written and the temporary folder
// is usable; otherwise 503 with one reason a line. It creates no session and is never logged
// as a page; the reasons name no path.
class THealthEnvironment : public env::TInternalEnvironment {
public:
  // aListening: whether the listener accepts connections.
  THealthEnvironment(std::function<bool()> aListening, std::filesystem::path aTempPath);

  void ExecuteRequest(env::TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

private:
  std::function<bool()> fListening;
  std::filesystem::path fTempPath;
};

// Why a folder cannot take Quillet's files (missing, not a folder, another owner, not
// writable), or empty when it can.
std::string FolderProblem(const std::filesystem::path& aFolder);
// Why a session store cannot be saved (its folder or its file), or empty when it can.
std::string SessionStoreProblem(const env::TSessionEnvironment& aEnvironment);

} // namespace quillet::setup
