/*
 * Writes through a TConsole into a string stream and compares the exact bytes, with colours
 * switched on and off.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using quillet::platform::TConsole;

// A colour is written at once, not held back for the next text: light grey leaves its code
// although light red follows directly. The repeated bright white leaves none.
TEST(Console, ColourNumbersBecomeAnsiForegroundsWrittenOnlyOnChange) {
  std::ostringstream out;
  TConsole console(out, true);
  console.SetColour(quillet::platform::ccBrightWhite);
  console.WriteLine("Quillet 1.12.0");
  console.SetColour(quillet::platform::ccBrightWhite);
  console.SetColour(quillet::platform::ccLightGrey);
  console.SetColour(quillet::platform::ccLightRed);
  console.SetColour(1);  // dark blue
  console.SetColour(14); // yellow
  EXPECT_EQ(out.str(), "\x1b[97mQuillet 1.12.0\n\x1b[37m\x1b[91m\x1b[34m\x1b[93m");
}

// Line ends inside the text become "\n" too, and an empty line is still a line.
TEST(Console, PlainTextWhenNotATerminal) {
  std::ostringstream out;
  TConsole console(out, false);
  console.SetColour(quillet::platform::ccLightRed);
  console.WriteLine("under \r\n  http://a/\r\n  http://b/.");
  console.WriteLine("");
  EXPECT_EQ(out.str(), "under \n  http://a/\n  http://b/.\n\n");
}

} // namespace
