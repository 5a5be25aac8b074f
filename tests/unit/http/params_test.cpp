#include "http/params.h"

#include <gtest/gtest.h>

namespace quillet::http {
namespace {

TEST(DecodeFormPiece, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"a+b", "a b"},
      {"a%20b%21", "a b!"},
      {"%2B%26%3D", "+&="},
      {"M%C3%BCller", "M\xC3\xBCller"}, // UTF-8 bytes stay UTF-8
      {"M%FCller", "M\xC3\xBCller"},    // Latin-1 from an old terminal
      {"%e4%F6", "\xC3\xA4\xC3\xB6"},   // either case of hex digits
      {"100%", "100%"},                 // a "%" without two hex digits stays
      {"%G1%4", "%G1%4"},
      {"", ""},
  };
  for (const auto& [encoded, decoded] : cases)
    EXPECT_EQ(DecodeFormPiece(encoded), decoded) << encoded;
}

TEST(Params, PairsFromPieces) {
  const std::pair<const char*, std::vector<TParam>> cases[] = {
      {"a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
      {"after-login", {{"after-login", "", true}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}}, // empty pieces give no pair
      {"btn%5BOK%5D=", {{"btn[OK]", ""}}},
      {"n=a%3Db&c", {{"n", "a=b"}, {"c", "", true}}}, // "=" decoded in the value
      {"k%3Dx=v", {{"k=x", "v"}}}, // split before decoding: an escaped "=" stays in the name
      {"=v", {{"", "v"}}},
      {"a=", {{"a", ""}}},                                   // an empty value, not a flag
      {"a=1=2", {{"a", "1=2"}}},                             // split at the first "="
      {"b=2&a=1&b=3", {{"b", "2"}, {"a", "1"}, {"b", "3"}}}, // order and duplicates kept
  };
  for (const auto& [encoded, pairs] : cases) {
    TParams params;
    params.AddEncoded(encoded);
    EXPECT_EQ(params.Items(), pairs) << encoded;
  }
}

TEST(Params, LookupIgnoresCaseAndTakesTheFirst) {
  TParams params;
  params.AddEncoded("User=anna&user=bert&after-login&empty=");
  EXPECT_EQ(params.Value("USER"), "anna");
  EXPECT_EQ(params.Value("missing"), "");
  EXPECT_EQ(params.Value("empty"), "");
  EXPECT_TRUE(params.Has("empty"));
  EXPECT_TRUE(params.Has("After-Login"));
  EXPECT_EQ(params.Value("after-login"), "");
  EXPECT_FALSE(params.Has("use"));
  EXPECT_FALSE(params.Has("missing"));
  // A flag is a name sent without "="; "empty=" came with a value, though an empty one.
  EXPECT_TRUE(params.HasFlag("AFTER-LOGIN"));
  EXPECT_FALSE(params.HasValue("after-login"));
  EXPECT_TRUE(params.HasValue("Empty"));
  EXPECT_FALSE(params.HasFlag("empty"));
  EXPECT_FALSE(params.HasFlag("missing"));
  EXPECT_FALSE(params.HasValue("missing"));
}

TEST(Params, PairsAreWritable) {
  TParams params;
  params.AddEncoded("btn%5BOK%5D=");
  params.Items()[0] = TParam{"btn", "OK"};
  EXPECT_EQ(params.Value("btn"), "OK");
}

} // namespace
} // namespace quillet::http
