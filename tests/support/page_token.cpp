/*
 * Extracts the first system-page-token value made of exactly 32 uppercase hexadecimal digits;
 * other spellings count as none.
 */
#include "support/page_token.h"

#include <regex>

namespace quillet::test {

std::string TokenOf(const std::string& aPage) {
  static const std::regex token(R"re(name="system-page-token" value="([0-9A-F]{32})")re");
  std::smatch match;
  return std::regex_search(aPage, match, token) ? match[1].str() : std::string();
}

} // namespace quillet::test
