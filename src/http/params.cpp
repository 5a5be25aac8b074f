/*
 * Turns encoded query strings and form bodies into a list of parameters and answers lookups over
 * it by name. Text is cut at its separators while still encoded and each part is decoded
 * afterwards, so an escaped "&" stays data. Repeated AddEncoded calls append, and Value returns
 * the earliest match, so what was added first wins.
 */
#include "http/params.h"

#include "http/ascii.h"
#include "http/path_segment.h"

#include <algorithm>

namespace quillet::http {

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
    // Without a further "&" the rest must be emptied here: npos + 1 wraps to 0, and substr(0)
    // would yield the same text forever.
    aEncoded = amp == std::string_view::npos ? std::string_view{} : aEncoded.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2" or after a trailing "&", add no item.
    if (piece.empty())
      continue;
    std::size_t eq = piece.find('=');
    // "a" becomes a flag, "a=" a parameter with an empty value, and "a=b=c" has the value "b=c".
    if (eq == std::string_view::npos)
      fItems.push_back(TParam{DecodeFormPiece(piece), {}, true});
    else
      fItems.push_back(
          TParam{DecodeFormPiece(piece.substr(0, eq)), DecodeFormPiece(piece.substr(eq + 1))});
  }
}

// The pointer leads into fItems, so it must not be kept across anything that adds or removes
// items.
const TParam* TParams::Find(std::string_view aName) const {
  for (const TParam& param : fItems)
    if (EqualsIgnoringCase(param.Name, aName))
      return &param;
  return nullptr;
}

std::string TParams::Value(std::string_view aName) const {
  const TParam* param = Find(aName);
  return param ? param->Value : std::string();
}

bool TParams::Has(std::string_view aName) const {
  return Find(aName) != nullptr;
}

// Looks through all items instead of using Find, which stops at the first match: for "a=1&a" both
// HasFlag and HasValue are true.
bool TParams::HasFlag(std::string_view aName) const {
  return std::any_of(fItems.begin(), fItems.end(), [aName](const TParam& aParam) {
    return aParam.Flag && EqualsIgnoringCase(aParam.Name, aName);
  });
}

bool TParams::HasValue(std::string_view aName) const {
  return std::any_of(fItems.begin(), fItems.end(), [aName](const TParam& aParam) {
    return !aParam.Flag && EqualsIgnoringCase(aParam.Name, aName);
  });
}

} // namespace quillet::http
