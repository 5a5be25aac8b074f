#include "env/resource_temp.h"

#include "config/folders.h"
#include "env/folder_file.h"
#include "http/response.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quillet::env {

bool IsGeneratedFileName(std::string_view aDocument) {
  constexpr std::size_t kDigits = 32;
  constexpr std::array<std::string_view, 3> kExtensions = {".wav", ".jpg", ".pdf"};
  if (aDocument.size() != kDigits + 4) {
    return false;
  }
  const auto digits = aDocument.substr(0, kDigits);
  const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  return hex && std::find(kExtensions.begin(), kExtensions.end(), aDocument.substr(kDigits)) !=
                    kExtensions.end();
}

TResourceTemp::TResourceTemp() : fFolder(config::TempPath()) {}

void TResourceTemp::ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) {
  if (!IsGeneratedFileName(aRequest.Document)) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  ServeFolderFile(fFolder, aRequest.Document, aRequest, aResponseInfo);
  // A generated file's name stands for its content (a keyed hash of it), so the content never
  // changes under the name: the browser may keep it.
  if (aResponseInfo.ResponseNo == 200) {
    aResponseInfo.CacheControl = "private, max-age=86400";
  }
}

} // namespace quillet::env
