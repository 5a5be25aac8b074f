#pragma once

#include "platform/service_controller.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillet::platform {

// A service manager in memory, for tests of the code that administers services. Services
// start and stop at once unless a test says otherwise.
class TFakeServiceManager : public IServiceManager {
public:
  struct TService {
    TServiceDefinition Definition;
    TServiceState State = TServiceState::ssStopped;
    pid_t MainPid = 0;
    // Queries that still answer ssStopping after a stop (-1: the service never stops).
    int StopPolls = 0;
    bool RefusesStart = false;
    bool RefusesStop = false;
    bool RefusesDelete = false;
    int StartCalls = 0;
    int StopCalls = 0;
  };

  struct TWorld {
    std::map<std::string, TService> Services;
    // The manager cannot be asked at all.
    bool Unreachable = false;
    // Creation fails (for example without the rights to register services).
    bool RefusesCreate = false;
    // Creation seems to succeed but the service does not appear.
    bool CreateWithoutEffect = false;
    std::vector<TServiceDefinition> Created;
    std::vector<std::string> Deleted;
  };

  TFakeServiceManager() : fWorld(std::make_shared<TWorld>()) {}
  explicit TFakeServiceManager(std::shared_ptr<TWorld> aWorld) : fWorld(std::move(aWorld)) {}

  // The state the test arranges and inspects; it outlives the manager.
  const std::shared_ptr<TWorld>& World() const { return fWorld; }

  std::unique_ptr<IServiceController> Open(const std::string& aName) override;
  std::unique_ptr<IServiceController> Create(const TServiceDefinition& aDefinition) override;

private:
  std::shared_ptr<TWorld> fWorld;
};

} // namespace quillet::platform
