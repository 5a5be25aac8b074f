#include "text/hex.h"

namespace quillet::text {

std::string HexDigits(std::span<const unsigned char> aBytes, bool aLowerCase) {
  const char* const digits = aLowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string hex;
  hex.reserve(aBytes.size() * 2);
  for (const unsigned char byte : aBytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

} // namespace quillet::text
