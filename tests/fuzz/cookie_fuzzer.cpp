// The "Cookie" request header, as terminals (or anyone else) send it.
#include "fuzz_check.h"
#include "http/cookies.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  using namespace quillet;
  http::TCookies cookies;
  http::ParseCookieHeader(fuzz::Text(aData, aSize), cookies);
  for (const http::TCookie& cookie : cookies.Items()) {
    fuzz::Check(!cookie.Name.empty(), "a cookie without a name");
    fuzz::Check(cookie.Name.find_first_of(";=") == std::string::npos,
                "a cookie name holds a separator");
    fuzz::Check(cookie.Value.find(';') == std::string::npos, "a cookie value holds a separator");
    fuzz::Check(cookies.GetCookieByName(cookie.Name) != nullptr,
                "a cookie is not found by its own name");
    try {
      http::SetCookieValue(cookie);
    } catch (const std::runtime_error&) {
      // Refusing text that cannot be sent back is the writer's contract.
    }
  }
  return 0;
}
