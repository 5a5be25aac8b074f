/*
 * Decodes and encodes the percent escapes of one path segment. Decoding gathers all bytes before
 * converting them to UTF-8, since one character may span several escapes. The two are no exact
 * inverses: "%41" passes through encoding unchanged but decodes to "A".
 */
#include "http/path_segment.h"

#include "text/encoding.h"

namespace quillet::http {

namespace {

int HexValue(char aChar) {
  if (aChar >= '0' && aChar <= '9')
    return aChar - '0';
  if (aChar >= 'a' && aChar <= 'f')
    return aChar - 'a' + 10;
  if (aChar >= 'A' && aChar <= 'F')
    return aChar - 'A' + 10;
  return -1;
}

bool BrowserEscapes(unsigned char aByte) {
  return aByte <= 0x20 || aByte >= 0x7F ||
         std::string_view("\"#<>?`{}").find(static_cast<char>(aByte)) != std::string_view::npos;
}

} // namespace

std::string DecodePathSegment(std::string_view aSegment) {
  std::string bytes;
  bytes.reserve(aSegment.size());
  for (std::size_t i = 0; i < aSegment.size(); ++i) {
    // The bounds test comes before the digits are read, so a trailing "%4" is copied as it stands.
    if (aSegment[i] == '%' && i + 2 < aSegment.size() && HexValue(aSegment[i + 1]) >= 0 &&
        HexValue(aSegment[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(aSegment[i + 1]) * 16 + HexValue(aSegment[i + 2]));
      // Stops on the second digit; the loop's own step moves past it.
      i += 2;
    } else {
      bytes += aSegment[i];
    }
  }
  return text::BytesToUtf8(bytes);
}

std::string EncodePathSegment(std::string_view aSegment) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(aSegment.size());
  for (const char c : aSegment) {
    // A negative char would index outside kDigits after the shift.
    const auto byte = static_cast<unsigned char>(c);
    if (BrowserEscapes(byte)) {
      result += '%';
      result += kDigits[byte >> 4];
      result += kDigits[byte & 15];
    } else {
      result += c;
    }
  }
  return result;
}

} // namespace quillet::http
