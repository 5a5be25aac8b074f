/*
 * Passes each request's document name to the server's generated files, and raises std::logic_error
 * when no such object is set.
 */
#include "env/resource_temp.h"

#include "env/generated_files.h"

#include <stdexcept>

namespace quillet::env {

void TResourceTemp::ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) {
  if (GeneratedFiles == nullptr)
    throw std::logic_error("The environment \"t\" has no generated files to serve");
  GeneratedFiles->Serve(aRequest.Document, aRequest, aResponseInfo);
}

} // namespace quillet::env
