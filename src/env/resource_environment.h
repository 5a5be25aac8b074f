#pragma once

#include "env/environment.h"
#include "env/resource_cache.h"

#include <filesystem>
#include <string_view>

namespace quillet::env {

// "r": the static files that come with the server (style sheets, sounds, icons, downloads),
// served from the Resources folder beside the executable. Middle path segments are ignored.
// Small files are answered from memory (TResourceCache), the rest from disk.
class TResourceEnvironment : public TInternalEnvironment {
public:
  TResourceEnvironment();
  void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

  // Answers aDocument from memory when it is held there and current, without reading a file;
  // false: the request must go the ordinary way (ExecuteRequest). Never blocks on a read, so the
  // listener may call it on its own thread.
  bool ServeFromMemory(std::string_view aDocument, const http::TRequest& aRequest,
                       http::TResponse& aResponseInfo);

private:
  std::filesystem::path fFolder;
  TResourceCache fCache;
};

} // namespace quillet::env
