#include "app/password_scrambling.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::app {
namespace {

// Protected forms written by the default key; session files of earlier runs hold exactly these,
// so they must never change.
TEST(PasswordScrambling, KnownProtectedForms) {
  const struct {
    std::string Plain;
    std::string Protected;
  } cases[] = {
      {"a", "7Q=="},
      {"ab", "7qg="},
      {"abc", "76ki"},
      {"abcd", "bs7GqA=="},
      {"abcde", "EVyHDXk="},
      {"geheim12", "u1NCDwTZNWc="},
      {"M\xC3\xBCller!", "kfWWBgHRdnQ="},
      {"0123456789", "41V3FrvAmyDbnw=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProtectPassword(kDefaultPasswordKey, c.Plain), c.Protected) << c.Plain;
    EXPECT_EQ(UnprotectPassword(kDefaultPasswordKey, c.Protected), c.Plain) << c.Protected;
  }
}

TEST(PasswordScrambling, RoundTripsForEveryShortLength) {
  for (std::size_t length = 0; length <= 9; ++length) {
    std::string plain;
    for (std::size_t i = 0; i < length; ++i)
      plain += static_cast<char>('A' + i);
    std::string data = plain;
    Scramble(kDefaultPasswordKey, data);
    ASSERT_EQ(data.size(), length);
    if (length > 0) {
      EXPECT_NE(data, plain) << length;
    }
    Scramble(kDefaultPasswordKey, data);
    EXPECT_EQ(data, plain) << length;

    const std::string form = ProtectPassword(kDefaultPasswordKey, plain);
    EXPECT_EQ(form.size(), (length + 2) / 3 * 4) << length;
    EXPECT_EQ(UnprotectPassword(kDefaultPasswordKey, form), plain) << length;
  }
}

TEST(PasswordScrambling, TailBytesAndWordsAreChangedByTheirOwnStep) {
  // A 4-byte password is one whole word: its bytes change together with the running key,
  // so equal plain bytes do not give equal scrambled bytes.
  std::string word = "aaaa";
  Scramble(kDefaultPasswordKey, word);
  EXPECT_FALSE(word[0] == word[1] && word[1] == word[2] && word[2] == word[3]);
  // The tail of a 5-byte password depends on the key after the word step, so the same last
  // byte scrambles differently from a 1-byte password.
  std::string one = "x", five = "aaaax";
  Scramble(kDefaultPasswordKey, one);
  Scramble(kDefaultPasswordKey, five);
  EXPECT_NE(one[0], five[4]);
}

TEST(PasswordScrambling, KeyMatters) {
  EXPECT_NE(ProtectPassword(1, "geheim12"), ProtectPassword(2, "geheim12"));
  EXPECT_NE(UnprotectPassword(1, ProtectPassword(2, "geheim12")), "geheim12");
}

TEST(PasswordScrambling, EmptyAndMalformedForms) {
  EXPECT_EQ(ProtectPassword(kDefaultPasswordKey, ""), "");
  EXPECT_EQ(UnprotectPassword(kDefaultPasswordKey, ""), "");
  EXPECT_EQ(UnprotectPassword(kDefaultPasswordKey, "bs7Gq"), "");    // 5 characters
  EXPECT_EQ(UnprotectPassword(kDefaultPasswordKey, "bs7G*A=="), ""); // outside the alphabet
  EXPECT_EQ(UnprotectPassword(kDefaultPasswordKey, "b=7GqA=="), ""); // padding inside
}

TEST(Base64, EncodesAndDecodesAsRfc4648) {
  const struct {
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.Bytes), c.Text);
    EXPECT_EQ(Base64Decode(c.Text), c.Bytes);
  }
  EXPECT_FALSE(Base64Decode("Zg="));
  EXPECT_FALSE(Base64Decode("Z==="));
  EXPECT_FALSE(Base64Decode("Zg==Zg=="));
}

} // namespace
} // namespace quillet::app
