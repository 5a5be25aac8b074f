/*
 * Turns console colour numbers into ANSI sequences and writes these and whole lines to one stream.
 * One mutex guards both the stream and the remembered colour, so threads sharing a console do not
 * mix their output.
 */
#include "platform/console.h"

#include <iostream>
#include <string>
#include <unistd.h>

namespace quillet::platform {

namespace {

// Console colour numbers carry blue, green, red and brightness in their four bits; ANSI
// numbers carry red, green and blue.
std::string AnsiForeground(int aColour) {
  // Colour 12 is 8 + 4: rgb becomes 1 and the code 91, bright red; colour 7 gives 37.
  const int rgb =
      ((aColour & 4) != 0 ? 1 : 0) | ((aColour & 2) != 0 ? 2 : 0) | ((aColour & 1) != 0 ? 4 : 0);
  const int code = ((aColour & 8) != 0 ? 90 : 30) + rgb;
  return "\x1b[" + std::to_string(code) + "m";
}

} // namespace

TConsole::TConsole(std::ostream& aOut, bool aColours) : fOut(aOut), fColours(aColours) {}

void TConsole::SetColour(int aColour) {
  std::lock_guard lock(fMutex);
  aColour &= 0x0F;
  if (!fColours || aColour == fColour) {
    return;
  }
  fColour = aColour;
  fOut << AnsiForeground(aColour);
}

void TConsole::ResetColour() {
  std::lock_guard lock(fMutex);
  if (!fColours || fColour < 0) {
    return;
  }
  // No masked colour equals -1, so the next SetColour writes its sequence again.
  fColour = -1;
  fOut << "\x1b[0m" << std::flush;
}

void TConsole::WriteLine(std::string_view aText) {
  std::string line;
  line.reserve(aText.size() + 1);
  for (std::size_t i = 0; i < aText.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays.
    if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') {
      continue;
    }
    line += aText[i];
  }
  line += '\n';
  std::lock_guard lock(fMutex);
  fOut << line << std::flush;
}

TConsole& StandardConsole() {
  static TConsole console(std::cout, ::isatty(STDOUT_FILENO) == 1);
  return console;
}

} // namespace quillet::platform
