#pragma once

#include "http/http_date.h"
#include "http/response.h"

#include <string>
#include <vector>

namespace quillet::http {

struct THeaderLine {
  std::string Name;
  std::string Value;
};

// The content type a response is sent with: pages without a type are UTF-8 HTML, and a text
// type without a charset is declared UTF-8. Empty when nothing is to be declared.
std::string EffectiveContentType(const TResponse& aResponse);

// Every header line of a response except Content-Length and Connection, which the server
// writes itself. Throws std::runtime_error for a line that cannot be sent (a line break in a
// value, a custom line without ":" or one naming a header the server owns): a handler's
// mistake must not split the answer.
std::vector<THeaderLine> ComposeHeaders(const TResponse& aResponse,
                                        const std::string& aServerSoftware, TSysTime aNow);

} // namespace quillet::http
