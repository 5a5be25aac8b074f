/*
 * Walks the registry and pairs each application environment with its login sessions, from the
 * shared store or this server.
 */
#include "admin/terminals.h"

#include "env/environments.h"

namespace quillet::admin {

std::vector<TEnvironmentTerminals> CollectTerminals(const env::TEnvironments& aEnvironments,
                                                    bool aAllServers) {
  std::vector<TEnvironmentTerminals> all;
  for (const auto& entry : aEnvironments.Entries()) {
    auto* environment = dynamic_cast<app::TAppEnvironment*>(entry.Environment.get());
    if (environment == nullptr)
      continue;
    // The pointer is borrowed from the registry's entry, which must outlive the result.
    TEnvironmentTerminals terminals{environment, {}};
    const bool shared = aAllServers && environment->SharedStore() != nullptr;
    // The cast shares ownership, so a listed session outlives its removal elsewhere.
    for (auto& session : shared ? environment->SharedSessions() : environment->Sessions().Items())
      if (auto login = std::dynamic_pointer_cast<app::TLoginDataSession>(session))
        terminals.Sessions.push_back(std::move(login));
    // An environment without sessions is listed too.
    all.push_back(std::move(terminals));
  }
  return all;
}

} // namespace quillet::admin
