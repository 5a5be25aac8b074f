#pragma once

#include "http/request.h"

namespace quillet::http {

// True when the browser says that another site's page started the request ("Sec-Fetch-Site:
// cross-site"). Browsers that do not send the header, a typed address and the server's own
// pages are never taken for another site.
bool SentByOtherSite(const TRequest& aRequest);

} // namespace quillet::http
