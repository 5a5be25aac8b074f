#include "host/handheld_windows_service.h"

#include "web/webserver.h"

namespace quillet::host {

THandheldWindowsService::THandheldWindowsService(bool aLaunchedBySCM)
    : fLaunchedBySCM(aLaunchedBySCM) {}

THandheldWindowsService::~THandheldWindowsService() {
  DoStop();
}

void THandheldWindowsService::DoStart() {
  if (Webserver) {
    DoStop();
  }
  Webserver = std::make_unique<web::TWebserver>(fLaunchedBySCM);
  Webserver->Start();
}

void THandheldWindowsService::DoStop() {
  // The field is cleared first, then the server is freed.
  auto webserver = std::move(Webserver);
  webserver.reset();
}

} // namespace quillet::host
