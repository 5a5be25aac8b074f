// HTTP Digest: libcurl answers NAV's challenge (nonce) itself.
#include "nav/auth_scheme.h"

#include <curl/curl.h>

namespace quillet::nav {

THttpAnswer AnswerDigest(TAuthExchange& aExchange) {
  return aExchange.Perform(aExchange.Envelope(), CURLAUTH_DIGEST, {});
}

} // namespace quillet::nav
