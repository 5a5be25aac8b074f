#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {

struct TCookie {
  std::string Name;
  std::string Value;
  std::string Path;
  bool HttpOnly = false;
  bool Secure = false; // sent back over HTTPS only
  // "Lax": the browser sends the cookie with requests another site starts only when they open
  // a page (a link followed), never with their posts or frames; empty: no such attribute.
  std::string SameSite = {};
};

// The cookies a request carries, or the cookies a response sets.
class TCookies {
public:
  TCookie& Add(); // a new, empty cookie to fill in
  void Add(TCookie aCookie);
  // The first cookie of this name, compared ignoring case; nullptr when there is none.
  const TCookie* GetCookieByName(std::string_view aName) const;
  const std::vector<TCookie>& Items() const { return fItems; }
  bool Empty() const { return fItems.empty(); }

private:
  std::vector<TCookie> fItems;
};

// Reads a "Cookie" request header ("a=1; b=2") into aCookies.
void ParseCookieHeader(std::string_view aHeader, TCookies& aCookies);

// One "Set-Cookie" header value for a cookie.
std::string SetCookieValue(const TCookie& aCookie);

} // namespace quillet::http
