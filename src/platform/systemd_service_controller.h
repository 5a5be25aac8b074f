#pragma once

#include "platform/service_controller.h"

#include <string>
#include <string_view>

namespace quillet::platform {

// Where the systemd tools and the system's unit files are; tests point them elsewhere.
struct TSystemdPaths {
  std::string Systemctl = "/usr/bin/systemctl";
  std::string Useradd = "/usr/sbin/useradd";
  std::string UnitFolder = "/etc/systemd/system";
};

// The service manager on Linux: systemd, driven through systemctl. A service is the unit
// "<name>.service"; creating one writes its unit file into the unit folder and reloads systemd.
class TSystemdServiceManager : public IServiceManager {
public:
  explicit TSystemdServiceManager(TSystemdPaths aPaths = {});

  std::unique_ptr<IServiceController> Open(const std::string& aName) override;
  std::unique_ptr<IServiceController> Create(const TServiceDefinition& aDefinition) override;

private:
  void EnsureUser(const std::string& aUser) const;

  TSystemdPaths fPaths;
};

// The unit file for a service (the definition is checked first; TServiceError when a value
// cannot be written into a unit).
std::string SystemdUnitText(const TServiceDefinition& aDefinition);

// systemd's load and active states of a unit as a service state.
TServiceState SystemdServiceState(std::string_view aLoadState, std::string_view aActiveState);

// The answer of "systemctl show --property=LoadState,ActiveState,MainPID".
TServiceStatus ParseSystemdStatus(std::string_view aShowOutput);

} // namespace quillet::platform
