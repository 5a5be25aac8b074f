#include "http/path_segment.h"

#include <gtest/gtest.h>

namespace quillet::http {
namespace {

TEST(PathSegment, DecodesEscapesAsBytesButNoPlus) {
  const struct {
    std::string Sent;
    std::string Text;
  } cases[] = {
      {"Lager-S%C3%BCd", "Lager-Süd"},
      {"lager-s%c3%bcd", "lager-süd"},
      {"Lager-Süd", "Lager-Süd"}, // raw UTF-8 stays
      {"S%FCd", "Süd"},           // not UTF-8: Latin-1
      {"S\xFC"
       "d",
       "Süd"},        // raw Latin-1 byte
      {"a+b", "a+b"}, // a path has no blank for "+"
      {"a%20b", "a b"},
      {"100%", "100%"}, // no escape: kept
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%2541", "%41"}, // decoded once only
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodePathSegment(c.Sent), c.Text) << c.Sent;
}

TEST(PathSegment, EncodesWhatBrowsersEscapeInAPath) {
  const struct {
    std::string Text;
    std::string Sent;
  } cases[] = {
      {"Lager", "Lager"},
      {"Lager-Süd", "Lager-S%C3%BCd"},
      {"Ærø", "%C3%86r%C3%B8"},
      {"A_b.c~d!$&'()*+,;=:@%", "A_b.c~d!$&'()*+,;=:@%"}, // sent as they are
      {"a b\"#<>?`{}\x7F\x01", "a%20b%22%23%3C%3E%3F%60%7B%7D%7F%01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodePathSegment(c.Text), c.Sent) << c.Text;
    EXPECT_EQ(DecodePathSegment(EncodePathSegment(c.Text)), c.Text) << c.Text;
  }
}

} // namespace
} // namespace quillet::http
