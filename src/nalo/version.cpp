/*
 * Parses, prints and orders dotted versions. Parse splits the text at the dots, and each part into
 * a number, a text, a second number and a second text; comparing and printing take these four
 * fields in the same order. Parts absent from the text stay empty, so "1.2" and "1.2.0" compare
 * equal.
 */
#include "nalo/version.h"

#include <limits>

namespace nalo {

namespace {

// Texts compare by character codes, but an empty text ranks above any other: a release
// "1" is newer than "1beta".
std::strong_ordering CompareText(const std::string& aLeft, const std::string& aRight) {
  if (aLeft.empty() || aRight.empty()) {
    // False orders before true, so the side that is empty is the greater one; two empty texts are
    // equal.
    return aLeft.empty() <=> aRight.empty();
  }
  const int result = aLeft.compare(aRight);
  return result <=> 0;
}

bool IsDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

// Decimal digit by digit; a number too large for an int stays at the largest int.
void AppendDigit(int& aNumber, char aDigit) {
  const int digit = aDigit - '0';
  // Tested before multiplying, as signed overflow is undefined. With a 32-bit int, 214748364 still
  // takes a 7, but an 8 turns it into 2147483647, where it stays.
  if (aNumber > (std::numeric_limits<int>::max() - digit) / 10) {
    aNumber = std::numeric_limits<int>::max();
    return;
  }
  aNumber = aNumber * 10 + digit;
}

enum class TField { Number, Text, Number2, Text2, Skip };

} // namespace

void TVersionPart::Clear() {
  *this = TVersionPart{};
}

bool TVersionPart::IsEmpty() const {
  return Number == 0 && Text.empty() && Number2 == 0 && Text2.empty();
}

std::string TVersionPart::ToString() const {
  std::string result = std::to_string(Number) + Text;
  // A zero is written too when a second text follows: "1beta0rc" would otherwise come out as
  // "1betarc", which parses as a single text.
  if (Number2 != 0 || !Text2.empty()) {
    result += std::to_string(Number2);
  }
  return result + Text2;
}

std::strong_ordering TVersionPart::operator<=>(const TVersionPart& aOther) const {
  if (auto order = Number <=> aOther.Number; order != 0) {
    return order;
  }
  if (auto order = CompareText(Text, aOther.Text); order != 0) {
    return order;
  }
  if (auto order = Number2 <=> aOther.Number2; order != 0) {
    return order;
  }
  return CompareText(Text2, aOther.Text2);
}

TVersion TVersion::Parse(std::string_view aText) {
  TVersion version;
  std::size_t part = 0;
  TField field = TField::Number;
  for (const char c : aText) {
    // Text beyond the last part is ignored.
    if (part >= PartCount) {
      break;
    }
    TVersionPart& current = version.Part[part];
    if (c == '.') {
      ++part;
      field = TField::Number;
      continue;
    }
    if (field == TField::Skip) {
      continue;
    }
    const bool digit = IsDigit(c);
    // A change between digits and other characters moves on to the next field: "1beta2rc3" gives
    // 1, "beta", 2 and "rc", while the 3 and whatever follows it up to the next dot are dropped.
    if (digit && field == TField::Text) {
      field = TField::Number2;
    } else if (!digit && field == TField::Number) {
      field = TField::Text;
    } else if (!digit && field == TField::Number2) {
      field = TField::Text2;
    } else if (digit && field == TField::Text2) {
      field = TField::Skip;
      continue;
    }
    switch (field) {
    case TField::Number:
      AppendDigit(current.Number, c);
      break;
    case TField::Text:
      current.Text += c;
      break;
    case TField::Number2:
      AppendDigit(current.Number2, c);
      break;
    case TField::Text2:
      current.Text2 += c;
      break;
    case TField::Skip:
      break;
    }
  }
  return version;
}

void TVersion::Clear() {
  for (auto& part : Part) {
    part.Clear();
  }
}

std::string TVersion::AsPrettyString() const {
  return (*this)[TVersionPartTypeId::Major].ToString() + "." +
         (*this)[TVersionPartTypeId::Minor].ToString() + "." +
         (*this)[TVersionPartTypeId::Release].ToString();
}

std::string TVersion::ToString() const {
  std::string result;
  bool taken = false;
  for (std::size_t i = PartCount; i-- > 0;) {
    // Empty parts at the end are dropped, but those before a filled one are kept: 1, 0, 2 and then
    // empty parts give "1.0.2". A version with no filled part gives an empty text.
    if (!taken && Part[i].IsEmpty()) {
      continue;
    }
    result = taken ? Part[i].ToString() + "." + result : Part[i].ToString();
    taken = true;
  }
  return result;
}

std::strong_ordering TVersion::operator<=>(const TVersion& aOther) const {
  for (std::size_t i = 0; i < PartCount; ++i) {
    if (auto order = Part[i] <=> aOther.Part[i]; order != 0) {
      return order;
    }
  }
  return std::strong_ordering::equal;
}

} // namespace nalo
