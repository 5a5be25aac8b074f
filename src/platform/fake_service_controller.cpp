/*
 * Simulates a service manager on a shared in-memory world. The manager hands out controllers that
 * hold the world and a service name, so a change made through one controller shows in the others
 * and in the test that arranged the world. Flags in the world and in each service decide whether a
 * call fails, and calls leave counts and lists behind for the test to inspect.
 */
#include "platform/fake_service_controller.h"

namespace quillet::platform {

namespace {

class TFakeServiceController : public IServiceController {
public:
  TFakeServiceController(std::shared_ptr<TFakeServiceManager::TWorld> aWorld, std::string aName)
      : fWorld(std::move(aWorld)), fName(std::move(aName)) {}

  TServiceStatus QueryStatus() override {
    if (fWorld->Unreachable) {
      return {};
    }
    TFakeServiceManager::TService* service = Find();
    if (service == nullptr) {
      return {TServiceState::ssNotInstalled, 0};
    }
    // With StopPolls at 2, two queries answer ssStopping and the third ssStopped. A negative value
    // fails the check before the decrement, so the service keeps stopping.
    if (service->State == TServiceState::ssStopping && service->StopPolls >= 0 &&
        service->StopPolls-- == 0) {
      service->State = TServiceState::ssStopped;
      service->MainPid = 0;
    }
    return {service->State, service->MainPid};
  }

  bool Start() override {
    TFakeServiceManager::TService* service = Find();
    if (fWorld->Unreachable || service == nullptr) {
      return false;
    }
    // Counted before the refusal, so a test also sees attempts that were turned down.
    ++service->StartCalls;
    if (service->RefusesStart) {
      return false;
    }
    service->State = TServiceState::ssRunning;
    return true;
  }

  bool Stop() override {
    TFakeServiceManager::TService* service = Find();
    if (fWorld->Unreachable || service == nullptr) {
      return false;
    }
    ++service->StopCalls;
    if (service->RefusesStop) {
      return false;
    }
    // A service that is already stopped or stopping keeps its state, and the call still succeeds.
    if (service->State == TServiceState::ssRunning || service->State == TServiceState::ssStarting) {
      service->State =
          service->StopPolls == 0 ? TServiceState::ssStopped : TServiceState::ssStopping;
    }
    return true;
  }

  void Delete() override {
    TFakeServiceManager::TService* service = Find();
    if (fWorld->Unreachable || service == nullptr || service->RefusesDelete) {
      throw TServiceError("The service " + fName + " cannot be removed");
    }
    fWorld->Services.erase(fName);
    fWorld->Deleted.push_back(fName);
  }

private:
  // Looked up anew on each call, because the service may have been deleted or replaced since this
  // controller was opened; null when it is not there.
  TFakeServiceManager::TService* Find() {
    const auto found = fWorld->Services.find(fName);
    return found == fWorld->Services.end() ? nullptr : &found->second;
  }

  std::shared_ptr<TFakeServiceManager::TWorld> fWorld;
  std::string fName;
};

} // namespace

std::unique_ptr<IServiceController> TFakeServiceManager::Open(const std::string& aName) {
  return std::make_unique<TFakeServiceController>(fWorld, aName);
}

std::unique_ptr<IServiceController>
TFakeServiceManager::Create(const TServiceDefinition& aDefinition) {
  if (fWorld->Unreachable || fWorld->RefusesCreate) {
    throw TServiceError("The service " + aDefinition.Name + " cannot be created");
  }
  // Recorded even when CreateWithoutEffect keeps the service out of the world; the controller
  // returned then reports ssNotInstalled.
  fWorld->Created.push_back(aDefinition);
  if (!fWorld->CreateWithoutEffect) {
    TService service;
    service.Definition = aDefinition;
    fWorld->Services[aDefinition.Name] = service;
  }
  return Open(aDefinition.Name);
}

} // namespace quillet::platform
