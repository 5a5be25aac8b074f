#include "env/resource_environment.h"

#include "config/folders.h"
#include "env/folder_file.h"

namespace quillet::env {

TResourceEnvironment::TResourceEnvironment() : fFolder(config::ResourcesPath()) {}

void TResourceEnvironment::ExecuteRequest(TEnvironmentRequest aRequest,
                                          http::TResponse& aResponseInfo) {
  ServeFolderFile(fFolder, aRequest.Document, aRequest, aResponseInfo);
}

} // namespace quillet::env
