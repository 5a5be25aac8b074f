/*
 * Answers requests for files of one folder, from the cache where it can and otherwise from disk;
 * ExecuteRequest lets the cache read files, ServeFromMemory does not.
 */
#include "env/resource_environment.h"

#include "config/folders.h"
#include "env/folder_file.h"

namespace quillet::env {

// fFolder is declared before fCache, so it is already set when fCache is built from it.
TResourceEnvironment::TResourceEnvironment() : fFolder(config::ResourcesPath()), fCache(fFolder) {}

void TResourceEnvironment::ExecuteRequest(TEnvironmentRequest aRequest,
                                          http::TResponse& aResponseInfo) {
  if (!fCache.Serve(aRequest.Document, *aRequest.IdInfo, aResponseInfo, true))
    ServeFolderFile(fFolder, aRequest.Document, aRequest, aResponseInfo);
}

bool TResourceEnvironment::ServeFromMemory(std::string_view aDocument,
                                           const http::TRequest& aRequest,
                                           http::TResponse& aResponseInfo) {
  return fCache.Serve(aDocument, aRequest, aResponseInfo, false);
}

} // namespace quillet::env
