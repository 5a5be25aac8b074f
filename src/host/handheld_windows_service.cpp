#include "host/handheld_windows_service.h"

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
  Webserver = std::make_unique<web::TWebserver>(LaunchedBySCM(), env::TEnvironments::TFactory(),
                                                fConfigurationFound);
  fConfigurationFound = fConfigurationFound || Webserver->ConfigurationFound();
  Webserver->Start();
}

void THandheldWindowsService::DoStop() {
  // The field is cleared first, then the server is freed.
  auto webserver = std::move(Webserver);
  webserver.reset();
}

} // namespace quillet::host
