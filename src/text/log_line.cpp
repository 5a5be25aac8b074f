/*
 * Rewrites control characters as visible escapes in one pass over the UTF-8 bytes, without
 * decoding them. Backslashes are not doubled, so the result is meant for reading and cannot be
 * turned back reliably.
 */
#include "text/log_line.h"

namespace quillet::text {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Two digits with leading zero: 0x07 gives "07".
void AppendHex(std::string& aOut, unsigned char aByte) {
  aOut += kHexDigits[aByte >> 4];
  aOut += kHexDigits[aByte & 0x0F];
}

} // namespace

std::string LogLineText(std::string_view aText) {
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const auto byte = static_cast<unsigned char>(aText[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      AppendHex(out, byte);
    } else if (byte == 0xC2 && i + 1 < aText.size() &&
               static_cast<unsigned char>(aText[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(aText[i + 1]) <= 0x9F) {
      // UTF-8 of U+0080 to U+009F.
      out += "\\u00";
      AppendHex(out, static_cast<unsigned char>(aText[++i]));
    } else {
      out += aText[i];
    }
  }
  return out;
}

} // namespace quillet::text
