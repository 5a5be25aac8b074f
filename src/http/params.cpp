#include "http/params.h"

#include "http/ascii.h"
#include "http/path_segment.h"

#include <algorithm>

namespace quillet::http {

namespace {

// The name of a line is the text before its first "="; a line without "=" is a name alone
// (a flag such as "after-login").
std::string_view NameOf(std::string_view aLine) {
  return aLine.substr(0, aLine.find('='));
}

} // namespace

std::string DecodeFormPiece(std::string_view aPiece) {
  // In forms "+" is a blank; an escaped "%2B" still decodes to "+" afterwards.
  std::string blanks(aPiece);
  std::replace(blanks.begin(), blanks.end(), '+', ' ');
  return DecodePathSegment(blanks);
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
