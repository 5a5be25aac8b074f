#include "host/handheld_windows_service.h"

#include "http/server.h"
#include "nalo/project.h"
#include "web/webserver.h"

namespace quillet::host {

TWindowsServiceOptions THandheldWindowsService::DefaultServiceOptions() {
  const nalo::TProduct& product = nalo::Project().Product();
  return {product.Shortname(), product.Name(), ""};
}

THandheldWindowsService::THandheldWindowsService(const TWindowsServiceOptions& aOptions)
    : TWindowsService(aOptions) {}

THandheldWindowsService::~THandheldWindowsService() {
  DoStop();
}

void THandheldWindowsService::DoStart() {
  if (Webserver) {
    DoStop();
  }
  CreateWebserver();
  Webserver->Start();
}

std::string THandheldWindowsService::DoReload() {
  if (!Webserver) {
    DoStart();
    return {};
  }
  // Requests that arrive meanwhile wait in the paused listener and go to the new server.
  std::unique_ptr<http::TServer> listener = Webserver->ReleaseListener();
  DoStop();
  CreateWebserver();
  return Webserver->TakeOver(std::move(listener));
}

void THandheldWindowsService::CreateWebserver() {
  Webserver = std::make_unique<web::TWebserver>(LaunchedBySCM(), env::TEnvironments::TFactory(),
                                                fConfigurationFound);
  fConfigurationFound = fConfigurationFound || Webserver->ConfigurationFound();
}

void THandheldWindowsService::DoStop() {
  // The field is cleared first, then the server is freed.
  auto webserver = std::move(Webserver);
  webserver.reset();
}

} // namespace quillet::host
