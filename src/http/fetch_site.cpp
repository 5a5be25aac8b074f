/*
 * Matches one header, ignoring case; a value of same-site gives false.
 */
#include "http/fetch_site.h"

#include "http/ascii.h"

namespace quillet::http {

bool SentByOtherSite(const TRequest& aRequest) {
  return EqualsIgnoringCase(aRequest.Header("Sec-Fetch-Site"), "cross-site");
}

} // namespace quillet::http
