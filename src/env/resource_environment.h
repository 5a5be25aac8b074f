#pragma once

#include "env/environment.h"

#include <filesystem>

namespace quillet::env {

// "r": the static files that come with the server (style sheets, sounds, icons, downloads),
// served from the Resources folder beside the executable. Middle path segments are ignored.
class TResourceEnvironment : public TInternalEnvironment {
public:
  TResourceEnvironment();
  void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

private:
  std::filesystem::path fFolder;
};

} // namespace quillet::env
