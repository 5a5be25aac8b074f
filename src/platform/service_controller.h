#pragma once

#include <sys/types.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillet::platform {

// A service as the service manager reports it.
enum class TServiceState {
  ssNotInstalled,
  ssStopped,
  ssStarting,
  ssStopping,
  ssRunning,
  ssResuming,
  ssPausing,
  ssPaused,
  // The service manager itself cannot be asked (not running, not reachable).
  ssErrorRetrievingState
};

struct TServiceStatus {
  TServiceState State = TServiceState::ssErrorRetrievingState;
  // The service's main process, 0 when it has none.
  pid_t MainPid = 0;
};

// What a new service is made of.
struct TServiceDefinition {
  std::string Name;
  // Shown by the service manager; the name when empty.
  std::string DisplayName;
  std::string Description;
  // Full path of the program the service runs, without arguments.
  std::string ExecutablePath;
  // The unprivileged account the service runs as; created when it does not exist.
  std::string User;
  // The data folder below the system's state folder (/var/lib), e.g. "Fennick/QUILLET".
  std::string DataFolder;
};

// A service cannot be created or removed; the message says why.
class TServiceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One service of the service manager, found by name. Every query asks the manager again.
class IServiceController {
public:
  virtual ~IServiceController() = default;

  virtual TServiceStatus QueryStatus() = 0;
  TServiceState GetState() { return QueryStatus().State; }
  // Ask the manager to start or stop the service without waiting for it; false when the
  // manager refused.
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // Removes the service from the manager; raises TServiceError when that fails.
  virtual void Delete() = 0;
};

// The service manager: opens existing services and creates new ones.
class IServiceManager {
public:
  virtual ~IServiceManager() = default;

  virtual std::unique_ptr<IServiceController> Open(const std::string& aName) = 0;
  // Registers the service and answers its controller; raises TServiceError when it cannot.
  virtual std::unique_ptr<IServiceController> Create(const TServiceDefinition& aDefinition) = 0;
};

} // namespace quillet::platform
