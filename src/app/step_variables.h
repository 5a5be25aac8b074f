#pragma once

#include "nav/messages.h"

namespace quillet::http {
class TParams;
} // namespace quillet::http

namespace quillet::app {

// The variables an app step sends NAV: every parameter of the request, in its order, duplicates
// kept. A flag (a name sent without "=") goes as a variable with empty name and text, as NAV
// has always been sent it.
nav::Variables StepVariables(const http::TParams& aParams);

} // namespace quillet::app
