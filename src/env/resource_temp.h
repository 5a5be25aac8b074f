#pragma once

#include "env/environment.h"

#include <filesystem>
#include <string_view>

namespace quillet::env {

// True for the names of files generated for pages: 32 hexadecimal digits and ".wav", ".jpg" or
// ".pdf". Session files and HTML logs in the same folder never match.
bool IsGeneratedFileName(std::string_view aDocument);

// "t": the files generated for pages (spoken texts, QR code images, PDF sheets) in the temporary
// folder. Nothing else kept there is served. Middle path segments are ignored.
class TResourceTemp : public TInternalEnvironment {
public:
  TResourceTemp();
  void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

private:
  std::filesystem::path fFolder;
};

} // namespace quillet::env
