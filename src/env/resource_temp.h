#pragma once

#include "env/environment.h"

namespace quillet::env {

// "t": the files generated for pages (spoken texts, QR code images, PDF sheets), as the server's
// generated files (TEnvironment::GeneratedFiles) hold them. Nothing else is served. Middle path
// segments are ignored.
class TResourceTemp : public TInternalEnvironment {
public:
  void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;
};

} // namespace quillet::env
