/*
 * Feeds version strings to TVersion::Parse and checks the resulting parts, the two text forms and
 * the comparison operators. Parsing comes first in nearly all of the tests, so a parser error can
 * surface in the text and comparison tests as well. The tables print the input text on failure,
 * which identifies the row.
 */
#include "nalo/version.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using nalo::TVersion;
using nalo::TVersionPart;
using nalo::TVersionPartTypeId;

// Omitted arguments stand for fields the text does not contain: 0 for a number, empty for letters.
TVersionPart Part(int aNumber, std::string aText = "", int aNumber2 = 0, std::string aText2 = "") {
  return TVersionPart{aNumber, std::move(aText), aNumber2, std::move(aText2)};
}

// A part is read as number, letters, number, letters, and "." starts the next one. "3rc2a.7" gives
// 3, "rc", 2, "a" and then 7. Leading letters leave the number at 0, and "-" counts as text, so
// "1-2" becomes 1, "-", 2.
TEST(VersionParse, SplitsEachPartIntoNumberTextNumberText) {
  const struct {
    const char* Text;
    TVersionPart Major;
    TVersionPart Minor;
  } cases[] = {
      {"1.12", Part(1), Part(12)},
      {"2beta", Part(2, "beta"), Part(0)},
      {"3rc2", Part(3, "rc", 2), Part(0)},
      {"3rc2a.7", Part(3, "rc", 2, "a"), Part(7)},
      // A digit after the second letters ends the part; the rest up to "." is ignored.
      {"3rc2a9zz.7", Part(3, "rc", 2, "a"), Part(7)},
      {"beta", Part(0, "beta"), Part(0)},
      {"1-2.5", Part(1, "-", 2), Part(5)},
      {"", Part(0), Part(0)},
  };
  for (const auto& c : cases) {
    const TVersion version = TVersion::Parse(c.Text);
    EXPECT_EQ(version[TVersionPartTypeId::Major], c.Major) << c.Text;
    // Compares the letters directly, so the check does not rest on the part's own operator==.
    EXPECT_EQ(version[TVersionPartTypeId::Major].Text, c.Major.Text) << c.Text;
    EXPECT_EQ(version[TVersionPartTypeId::Minor], c.Minor) << c.Text;
  }
}

TEST(VersionParse, KeepsFourPartsAndIgnoresFurtherOnes) {
  const TVersion version = TVersion::Parse("1.2.3.4.5.6");
  EXPECT_EQ(version.ToString(), "1.2.3.4");
}

// Twenty nines do not fit an int. The number stays at the maximum instead of wrapping, and the
// remaining digits are still consumed, so the minor part is read correctly as 1.
TEST(VersionParse, HugeNumbersStopAtTheLargestInteger) {
  const TVersion version = TVersion::Parse("99999999999999999999.1");
  EXPECT_EQ(version[TVersionPartTypeId::Major].Number, std::numeric_limits<int>::max());
  EXPECT_EQ(version[TVersionPartTypeId::Minor].Number, 1);
}

TEST(VersionText, PrettyStringHasThreePartsAndTextDropsTrailingEmptyParts) {
  const struct {
    const char* Text;
    const char* Pretty;
    const char* AsText;
  } cases[] = {
      {"1.12.0", "1.12.0", "1.12"},
      {"2", "2.0.0", "2"},
      {"1.0.0.7", "1.0.0", "1.0.0.7"},
      {"0.0.1", "0.0.1", "0.0.1"},
      {"1.2.0beta", "1.2.0beta", "1.2.0beta"},
      {"1.2.3rc0a", "1.2.3rc0a", "1.2.3rc0a"},
      {"1.2.3rc0", "1.2.3rc", "1.2.3rc"},
      {"", "0.0.0", ""},
  };
  for (const auto& c : cases) {
    const TVersion version = TVersion::Parse(c.Text);
    EXPECT_EQ(version.AsPrettyString(), c.Pretty) << c.Text;
    EXPECT_EQ(version.ToString(), c.AsText) << c.Text;
  }
}

TEST(VersionPart, ZeroCountsAsEmpty) {
  EXPECT_TRUE(Part(0).IsEmpty());
  EXPECT_FALSE(Part(0, "a").IsEmpty());
  EXPECT_FALSE(Part(0, "", 1).IsEmpty());
  TVersionPart part = Part(3, "rc", 2, "a");
  part.Clear();
  EXPECT_TRUE(part.IsEmpty());
}

// Numbers compare as integers, so "1.9" is older than "1.12", and missing parts equal zero parts.
// Empty letters rank above any letters in both text fields: "1" is newer than "1beta", and "1rc2"
// newer than "1rc2a".
TEST(VersionCompare, FirstDifferingFieldDecides) {
  const struct {
    const char* Left;
    const char* Right;
    int Expected; // sign of Left compared with Right
  } cases[] = {
      {"1.12.0", "1.12", 0},      {"1.12", "1.12.0.0", 0},
      {"1.12.0", "1.12.1", -1},   {"1.9", "1.12", -1},
      {"2", "1.99.99", 1},        {"1", "1beta", 1}, // no letters is newer than letters
      {"1alpha", "1beta", -1},                       // letters by character codes
      {"1Beta", "1beta", -1},                        // case-sensitive: "B" < "b"
      {"1rc1", "1rc2", -1},       {"1rc2", "1rc2a", 1},
      {"1.2.3.4", "1.2.3.5", -1}, {"1.0.0.1", "1", 1},
  };
  for (const auto& c : cases) {
    const TVersion left = TVersion::Parse(c.Left);
    const TVersion right = TVersion::Parse(c.Right);
    const int expected = c.Expected;
    EXPECT_EQ(left == right, expected == 0) << c.Left << " vs " << c.Right;
    EXPECT_EQ(left != right, expected != 0) << c.Left << " vs " << c.Right;
    EXPECT_EQ(left < right, expected < 0) << c.Left << " vs " << c.Right;
    EXPECT_EQ(left <= right, expected <= 0) << c.Left << " vs " << c.Right;
    EXPECT_EQ(left > right, expected > 0) << c.Left << " vs " << c.Right;
    EXPECT_EQ(left >= right, expected >= 0) << c.Left << " vs " << c.Right;
    // Swapped operands must agree with the first direction.
    EXPECT_EQ(right > left, expected < 0) << c.Left << " vs " << c.Right;
  }
}

TEST(Version, ClearEmptiesEveryPart) {
  TVersion version = TVersion::Parse("1.2.3.4");
  version.Clear();
  EXPECT_EQ(version, TVersion{});
  EXPECT_EQ(version.ToString(), "");
}

} // namespace
