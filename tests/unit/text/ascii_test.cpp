#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::text {
namespace {

// Only A to Z change case: bytes of UTF-8 sequences and other signs stay as they are.
TEST(Ascii, CaseChangesTouchOnlyAsciiLetters) {
  const std::string mixed = "Lager-Ä_\xC3\x9C 09 @[`{";
  EXPECT_EQ(AsciiLowerCopy(mixed), "lager-Ä_\xC3\x9C 09 @[`{");
  EXPECT_EQ(AsciiUpperCopy(mixed), "LAGER-Ä_\xC3\x9C 09 @[`{");
  EXPECT_EQ(AsciiLower('\xC3'), '\xC3');
  EXPECT_EQ(AsciiUpper('\xE4'), '\xE4');
}

TEST(Ascii, ComparisonsIgnoreTheCaseOfAsciiLettersOnly) {
  struct TCase {
    const char* Left;
    const char* Right;
    bool Equal;
    bool Starts;
  };
  const TCase cases[] = {
      {"WWW-Authenticate: NTLM", "www-authenticate:", false, true},
      {"Negotiate", "NEGOTIATE", true, true},
      {"Basic", "Basic realm", false, false},
      {"", "", true, true},
      {"abc", "", false, true},
      {"\xC3\xA4", "\xC3\x84", false, false}, // ä and Ä differ: no Unicode folding
      {"[", "{", false, false},               // '[' + 32 is '{', not a letter
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.Left, c.Right), c.Equal) << c.Left << " / " << c.Right;
    EXPECT_EQ(StartsWithIgnoringCase(c.Left, c.Right), c.Starts) << c.Left << " / " << c.Right;
  }
}

} // namespace
} // namespace quillet::text
