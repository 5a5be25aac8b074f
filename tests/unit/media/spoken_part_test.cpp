#include "media/spoken_part.h"

#include <gtest/gtest.h>

namespace quillet::media {
namespace {

TEST(SpokenPart, CutsBeforeTheWordThatDoesNotFit) {
  struct TCase {
    const char* Text;
    std::size_t Max;
    const char* Spoken;
  };
  const TCase cases[] = {
      {"", 5, ""},
      {"Menge eingeben", 14, "Menge eingeben"},     // exactly the limit
      {"Menge eingeben", 13, "Menge"},              // the last word does not fit
      {"Menge eingeben", 6, "Menge"},               // the limit falls on the blank
      {"Menge  eingeben", 7, "Menge"},              // blanks before the cut go
      {"Menge eingeben", 5, "Menge"},               // the blank after the limit ends the word
      {"Lagerplatzscannen", 6, "Lagerp"},           // one word longer than the limit
      {"   Lagerplatzscannen", 6, "   Lag"},        // only blanks before it: cut inside
      {"Zeile eins\nZeile zwei", 12, "Zeile eins"}, // a line break is a word boundary
      // Characters, not bytes: "ü" and "ä" are two bytes each in UTF-8.
      {"F\xC3\xBC"
       "r K\xC3\xA4se",
       8,
       "F\xC3\xBC"
       "r K\xC3\xA4se"},
      {"F\xC3\xBC"
       "r K\xC3\xA4se",
       7,
       "F\xC3\xBC"
       "r"},
      {"\xC3\xBC\xC3\xBC\xC3\xBC", 2, "\xC3\xBC\xC3\xBC"}, // never inside a character
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Text + "\" at " + std::to_string(c.Max));
    EXPECT_EQ(SpokenPart(c.Text, c.Max), c.Spoken);
  }
}

} // namespace
} // namespace quillet::media
