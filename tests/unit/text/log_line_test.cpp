#include "text/log_line.h"

#include <gtest/gtest.h>

namespace quillet::text {
namespace {

TEST(LogLine, ControlCharactersBecomeVisibleEscapes) {
  struct TCase {
    std::string Text;
    std::string Logged;
  };
  const TCase cases[] = {
      {"Beleg gebucht.", "Beleg gebucht."},
      {"Zeile 1\nZeile 2", "Zeile 1\\nZeile 2"},
      {"Zeile 1\r\nEvent 261 (Server Events): faked",
       "Zeile 1\\r\\nEvent 261 (Server Events): faked"},
      {"\x1B[31mrot\x1B[0m", "\\x1B[31mrot\\x1B[0m"},
      {std::string("NUL\0BEL\x07", 8) + "DEL\x7F", "NUL\\x00BEL\\x07DEL\\x7F"},
      {"Tab\there", "Tab\\there"},
      // U+009B, the one-character start of a terminal sequence, and U+0085 (next line).
      {"\xC2\x9B"
       "31m \xC2\x85",
       "\\u009B31m \\u0085"},
      // Letters beyond ASCII and the backslash of a Windows user name stay.
      {"M\xC3\xBCller \xC2\xA0 CRONUS\\LAGER \xE2\x82\xAC",
       "M\xC3\xBCller \xC2\xA0 CRONUS\\LAGER \xE2\x82\xAC"},
      {"cut \xC2", "cut \xC2"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LogLineText(c.Text), c.Logged) << c.Text;
}

} // namespace
} // namespace quillet::text
