#include "text/encoding.h"

#include <gtest/gtest.h>

namespace quillet::text {
namespace {

TEST(Encoding, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8("Lager S\xC3\xBC"
                          "d"));
  EXPECT_FALSE(IsValidUtf8("Lager S\xFC"
                           "d"));            // Latin-1 ü
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));     // overlong "/"
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")); // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));     // cut short
}

// Text that is valid UTF-8 passes unchanged; a lone FC is not, so it is read as Latin-1 and
// becomes C3 BC.
TEST(Encoding, BytesFromOutsideFallBackToLatin1) {
  EXPECT_EQ(BytesToUtf8("M\xC3\xBCller"), "M\xC3\xBCller");
  EXPECT_EQ(BytesToUtf8("M\xFCller"), "M\xC3\xBCller");
}

TEST(Encoding, Windows1252RoundTripAndReplacement) {
  const std::string utf8 = "\xE2\x82\xAC 5 \xC3\x84rger \xE2\x80\x93 \xE4\xB8\xAD"; // € Ä – 中
  const std::string cp1252 = Utf8ToWindows1252(utf8);
  EXPECT_EQ(cp1252, "\x80 5 \xC4rger \x96 ?");
  EXPECT_EQ(Windows1252ToUtf8("\x80 5 \xC4rger \x96"), "\xE2\x82\xAC 5 \xC3\x84rger \xE2\x80\x93");
  EXPECT_EQ(Utf8ToLatin1(utf8), "? 5 \xC4rger ? ?");
}

} // namespace
} // namespace quillet::text
