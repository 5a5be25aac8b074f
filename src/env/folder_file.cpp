/*
 * Serves one file directly inside a folder; a name that could lead elsewhere, and a 404 from the
 * file serving, both end in the common not-found answer.
 */
#include "env/folder_file.h"

#include "http/request.h"
#include "http/response.h"

namespace quillet::env {

bool IsPlainFileName(std::string_view aDocument) {
  // The length 3 keeps the NUL in the searched set; without it the literal would end at the
  // backslash.
  return !aDocument.empty() && aDocument.front() != '.' &&
         aDocument.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         aDocument.find("..") == std::string_view::npos;
}

void ServeFolderFile(const std::filesystem::path& aFolder, std::string_view aDocument,
                     const TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) {
  if (!IsPlainFileName(aDocument)) {
    TEnvironment::Response404Site(aRequest, aResponseInfo);
    return;
  }
  // SmartServeFile opens the file without following a link and answers 404 for anything but a
  // regular file.
  aResponseInfo.SmartServeFile(*aRequest.IdInfo,
                               aFolder / std::filesystem::path(std::string(aDocument)));
  if (aResponseInfo.ResponseNo == 404)
    TEnvironment::Response404Site(aRequest, aResponseInfo);
}

} // namespace quillet::env
