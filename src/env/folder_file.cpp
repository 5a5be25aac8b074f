#include "env/folder_file.h"

#include "http/request.h"
#include "http/response.h"

#include <system_error>

namespace quillet::env {

bool IsPlainFileName(std::string_view aDocument) {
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
  const auto file = aFolder / std::filesystem::path(std::string(aDocument));
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    TEnvironment::Response404Site(aRequest, aResponseInfo);
    return;
  }
  aResponseInfo.SmartServeFile(*aRequest.IdInfo, file);
}

} // namespace quillet::env
