#pragma once

#include "metrics/nav_call.h"

#include <exception>

namespace quillet::nav {

// How the metrics count a NAV call that ended with aError: by the kind of a NAV failure; any
// other exception (a failure on this side of the exchange) counts as an HTTP error.
metrics::TNavResult NavCallResult(const std::exception& aError);

} // namespace quillet::nav
