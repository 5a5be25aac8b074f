// HTTP Basic: libcurl sends the credentials with the request.
#include "nav/auth_scheme.h"

#include <curl/curl.h>

namespace quillet::nav {

THttpAnswer AnswerBasic(TAuthExchange& aExchange) {
  return aExchange.Perform(aExchange.Envelope(), CURLAUTH_BASIC, {});
}

} // namespace quillet::nav
