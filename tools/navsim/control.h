#pragma once

#include "engine.h"
#include "http/request.h"
#include "http/response.h"

namespace quillet::navsim {

// Requests that steer the simulator from a test, outside NAV's services (only with --control):
//   POST /navsim/restart   the NAV service restarts: every Handheld session is forgotten.
// True when the request was one of them and is answered.
bool HandleControl(TEngine& aEngine, const http::TRequest& aRequest, http::TResponse& aResponse);

} // namespace quillet::navsim
