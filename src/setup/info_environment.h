#pragma once

#include "env/environment.h"

namespace quillet::setup {

// "info": a plain-text page telling an administrator, from the terminal's own browser, what the
// server knows about the terminal and which environments it offers.
class TInfoEnvironment : public env::TInternalEnvironment {
public:
  void ExecuteRequest(env::TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;
};

} // namespace quillet::setup
