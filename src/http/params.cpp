#include "http/params.h"

#include "http/ascii.h"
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

// The name of a line is the text before its first "="; a line without "=" is a name alone
// (a flag such as "after-login").
std::string_view NameOf(std::string_view aLine) {
  return aLine.substr(0, aLine.find('='));
}

} // namespace

std::string DecodeFormPiece(std::string_view aPiece) {
  std::string bytes;
  bytes.reserve(aPiece.size());
  for (std::size_t i = 0; i < aPiece.size(); ++i) {
    char c = aPiece[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < aPiece.size() && HexValue(aPiece[i + 1]) >= 0 &&
               HexValue(aPiece[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(aPiece[i + 1]) * 16 + HexValue(aPiece[i + 2]));
      i += 2;
    } else {
      // A "%" that starts no valid escape stays as it was sent.
      bytes += c;
    }
  }
  return text::BytesToUtf8(bytes);
}

void TParams::AddEncoded(std::string_view aEncoded) {
  while (!aEncoded.empty()) {
    std::size_t amp = aEncoded.find('&');
    std::string_view piece = aEncoded.substr(0, amp);
    aEncoded = amp == std::string_view::npos ? std::string_view{} : aEncoded.substr(amp + 1);
    if (piece.empty())
      continue;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos)
      Add(DecodeFormPiece(piece));
    else
      Add(DecodeFormPiece(piece.substr(0, eq)) + "=" + DecodeFormPiece(piece.substr(eq + 1)));
  }
}

std::string TParams::Value(std::string_view aName) const {
  for (const std::string& line : fLines) {
    std::size_t eq = line.find('=');
    if (EqualsIgnoringCase(NameOf(line), aName))
      return eq == std::string::npos ? std::string{} : line.substr(eq + 1);
  }
  return {};
}

bool TParams::Has(std::string_view aName) const {
  for (const std::string& line : fLines)
    if (EqualsIgnoringCase(NameOf(line), aName))
      return true;
  return false;
}

} // namespace quillet::http
