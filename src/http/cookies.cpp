/*
 * Splits a request's cookie header into TCookie entries and, the other way, builds a response
 * header value from one. Reading is lenient and skips pieces without a name; writing throws
 * std::runtime_error on text that could break out of its attribute. TCookies keeps insertion order
 * and duplicates, so a lookup finds the earliest match.
 */
#include "http/cookies.h"

#include "http/ascii.h"

#include <stdexcept>

namespace quillet::http {

// The reference points into the vector, so a later Add may invalidate it; fill the cookie in
// first.
TCookie& TCookies::Add() {
  return fItems.emplace_back();
}

void TCookies::Add(TCookie aCookie) {
  fItems.push_back(std::move(aCookie));
}

const TCookie* TCookies::GetCookieByName(std::string_view aName) const {
  for (const TCookie& cookie : fItems)
    if (EqualsIgnoringCase(cookie.Name, aName))
      return &cookie;
  return nullptr;
}

void ParseCookieHeader(std::string_view aHeader, TCookies& aCookies) {
  while (!aHeader.empty()) {
    std::size_t semicolon = aHeader.find(';');
    std::string_view pair = aHeader.substr(0, semicolon);
    aHeader =
        semicolon == std::string_view::npos ? std::string_view{} : aHeader.substr(semicolon + 1);
    // Only the first "=" splits, so "a=b=c" gives the name "a" and the value "b=c"; a piece
    // without "=" gets an empty value.
    std::size_t eq = pair.find('=');
    std::string_view name = TrimBlanks(pair.substr(0, eq));
    if (name.empty())
      continue;
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : TrimBlanks(pair.substr(eq + 1));
    // The size check keeps a lone quote, which is both front and back, from making size() - 2
    // wrap.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    aCookies.Add(TCookie{std::string(name), std::string(value), {}, false, false});
  }
}

namespace {

// Characters that would end the attribute or the header line; a cookie holding them is a
// programming error, never something to send.
void CheckCookieText(std::string_view aText, std::string_view aWhat, bool aAllowBlank) {
  for (char c : aText) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall under the
    // control character test.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ';' || c == ',' || (c == ' ' && !aAllowBlank))
      throw std::runtime_error("The cookie " + std::string(aWhat) +
                               " contains a character that cannot be sent: \"" +
                               std::string(aText) + "\"");
  }
}

} // namespace

std::string SetCookieValue(const TCookie& aCookie) {
  // A "=" in the name would shift the split between name and value when the cookie comes back.
  if (aCookie.Name.empty() || aCookie.Name.find('=') != std::string::npos)
    throw std::runtime_error("Invalid cookie name: \"" + aCookie.Name + "\"");
  CheckCookieText(aCookie.Name, "name", false);
  CheckCookieText(aCookie.Value, "value", false);
  CheckCookieText(aCookie.Path, "path", true);
  CheckCookieText(aCookie.SameSite, "SameSite attribute", false);
  std::string result = aCookie.Name + "=" + aCookie.Value;
  if (!aCookie.Path.empty())
    result += "; Path=" + aCookie.Path;
  if (aCookie.HttpOnly)
    result += "; HttpOnly";
  if (aCookie.Secure)
    result += "; Secure";
  if (!aCookie.SameSite.empty())
    result += "; SameSite=" + aCookie.SameSite;
  return result;
}

} // namespace quillet::http
