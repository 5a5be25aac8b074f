#pragma once

#include "http/response.h"

namespace quillet::web {

// Every answer may be shown in a frame of Quillet's own pages only (the client simulator frames
// them), never by another site that could make a user click into a page it hides:
// "X-Frame-Options: SAMEORIGIN" for older browsers and "Content-Security-Policy:
// frame-ancestors 'self'". An answer that already says who may frame it (the monitoring pages:
// no one) keeps its own rule.
void ForbidFramingByOtherSites(http::TResponse& aResponse);

} // namespace quillet::web
