#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace nalo {

enum class TVersionPartTypeId : std::size_t { Major, Minor, Release, Build };

// One dot-separated part of a version such as "12", "0beta" or "3rc2a":
// a number, letters, a second number and letters again.
struct TVersionPart {
  int Number = 0;
  std::string Text;
  int Number2 = 0;
  std::string Text2;

  void Clear();
  // A part "0" counts as empty.
  bool IsEmpty() const;
  // "3rc2a"; the second number only when it is not 0 or letters follow it.
  std::string ToString() const;

  // Field by field; an empty text is greater than a non-empty one ("1" > "1beta").
  std::strong_ordering operator<=>(const TVersionPart& aOther) const;
  bool operator==(const TVersionPart& aOther) const { return (*this <=> aOther) == 0; }
};

// A version of up to four parts: Major.Minor.Release.Build.
struct TVersion {
  static constexpr std::size_t PartCount = 4;
  std::array<TVersionPart, PartCount> Part;

  // Reads "1.12.0", "2.0beta3"; parts beyond the fourth are ignored.
  static TVersion Parse(std::string_view aText);

  TVersionPart& operator[](TVersionPartTypeId aId) { return Part[static_cast<std::size_t>(aId)]; }
  const TVersionPart& operator[](TVersionPartTypeId aId) const {
    return Part[static_cast<std::size_t>(aId)];
  }

  void Clear();
  // Always Major.Minor.Release: "1.12.0", "2.0.0".
  std::string AsPrettyString() const;
  // Trailing empty parts left out: "1.12.0" gives "1.12".
  std::string ToString() const;

  // Major, Minor, Release, Build in turn; an absent part equals an empty one.
  std::strong_ordering operator<=>(const TVersion& aOther) const;
  bool operator==(const TVersion& aOther) const { return (*this <=> aOther) == 0; }
};

} // namespace nalo
