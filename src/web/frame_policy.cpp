/*
 * Adds the two framing headers to an answer unless its custom headers already hold an
 * X-Frame-Options line.
 */
#include "web/frame_policy.h"

#include "http/ascii.h"
#include "text/ascii.h"

namespace quillet::web {

namespace {

// Only the text before the first colon is compared, trimmed and ignoring case: "x-frame-options :
// DENY" matches, while a line without a colon is skipped.
bool HasHeader(const http::TResponse& aResponse, std::string_view aName) {
  for (const std::string& line : aResponse.CustomHeaders) {
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos &&
        text::EqualsIgnoringCase(http::TrimBlanks(std::string_view(line).substr(0, colon)),
                                 aName)) {
      return true;
    }
  }
  return false;
}

} // namespace

// A second call adds nothing, because the first one leaves the header this test looks for.
void ForbidFramingByOtherSites(http::TResponse& aResponse) {
  if (HasHeader(aResponse, "X-Frame-Options")) {
    return;
  }
  aResponse.CustomHeaders.push_back("X-Frame-Options: SAMEORIGIN");
  aResponse.CustomHeaders.push_back("Content-Security-Policy: frame-ancestors 'self'");
}

} // namespace quillet::web
