#pragma once

#include "app/app_environment.h"
#include "app/login_data_session.h"

#include <memory>
#include <vector>

namespace quillet::env {
class TEnvironments;
} // namespace quillet::env

namespace quillet::admin {

// The application environments of the registry with their sessions at this moment.
struct TEnvironmentTerminals {
  app::TAppEnvironment* Environment = nullptr;
  std::vector<std::shared_ptr<app::TLoginDataSession>> Sessions;
};

// aAllServers: with the shared session store, the sessions of every server as the store holds
// them (raises env::TSessionStoreUnavailable when it cannot be read); otherwise, and with session
// files, those of this server.
std::vector<TEnvironmentTerminals> CollectTerminals(const env::TEnvironments& aEnvironments,
                                                    bool aAllServers = false);

} // namespace quillet::admin
