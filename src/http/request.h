#pragma once

#include "http/cookies.h"
#include "http/params.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::http {

// One HTTP request as the handler sees it. Filled by the server before the handler runs.
struct TRequest {
  std::string Method; // "GET", "POST" or "HEAD"
  std::string Target; // the request target exactly as sent
  std::string URI;    // the path before any "?", not percent-decoded
  std::string Query;  // the text after "?", not decoded
  int Version = 11;   // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::string RemoteIP;
  bool Secure = false; // came over HTTPS
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  TCookies Cookies;
  TParams Params;

  // The first header of this name (ignoring case), or empty.
  std::string Header(std::string_view aName) const;
  std::string UserAgent() const { return Header("User-Agent"); }
};

} // namespace quillet::http
