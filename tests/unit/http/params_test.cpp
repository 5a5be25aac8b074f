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

TEST(Params, LinesFromPieces) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a=1&b=x+y", {"a=1", "b=x y"}},
      {"after-login", {"after-login"}},
      {"a=1&&b=2&", {"a=1", "b=2"}}, // empty pieces give no line
      {"btn%5BOK%5D=", {"btn[OK]="}},
      {"n=a%3Db&c", {"n=a=b", "c"}}, // "=" decoded in the value
      {"k%3Dx=v", {"k=x=v"}},        // the line is built from decoded parts
      {"=v", {"=v"}},
  };
  for (const auto& [encoded, lines] : cases) {
    TParams params;
    params.AddEncoded(encoded);
    EXPECT_EQ(params.Lines(), lines) << encoded;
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
}

TEST(Params, LinesAreWritable) {
  TParams params;
  params.AddEncoded("btn%5BOK%5D=");
  params.Lines()[0] = "btn=OK";
  EXPECT_EQ(params.Value("btn"), "OK");
}

} // namespace
} // namespace quillet::http
