/*
 * Answers one steering path, /navsim/restart: any other path returns false with the response
 * untouched, so the caller can go on with it, while a method other than POST counts as handled and
 * gets 405.
 */
#include "control.h"

#include <cstdio>

namespace quillet::navsim {

bool HandleControl(TEngine& aEngine, const http::TRequest& aRequest, http::TResponse& aResponse) {
  if (aRequest.URI != "/navsim/restart")
    return false;
  aResponse.ContentType = "text/plain; charset=utf-8";
  if (aRequest.Method != "POST") {
    aResponse.SetResponseNo(405);
    aResponse.CustomHeaders.push_back("Allow: POST");
    aResponse.ContentText = "Method Not Allowed";
    return true;
  }
  const std::size_t forgotten = aEngine.ForgetSessions();
  std::fprintf(stderr, "navsim: restart, %zu sessions forgotten\n", forgotten);
  aResponse.ContentText = "restarted, " + std::to_string(forgotten) + " sessions forgotten\n";
  return true;
}

} // namespace quillet::navsim
