#pragma once

#include <iosfwd>
#include <mutex>
#include <string_view>

namespace quillet::platform {

// Text colours by their console numbers.
inline constexpr int ccLightGrey = 7;
inline constexpr int ccLightRed = 12;
inline constexpr int ccBrightWhite = 15;

// Lines on standard output, in colour when it is a terminal. Only the foreground colour is
// set (the background stays), and only when it changes; it is not reset after a line.
class TConsole {
public:
  // aColours: write ANSI colour sequences (a terminal) or plain text (a pipe, a file).
  TConsole(std::ostream& aOut, bool aColours);
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  // Console colour numbers 0-15 (8 and above bright).
  void SetColour(int aColour);
  // Back to the terminal's own colours, when a colour was set.
  void ResetColour();
  // One line; CR LF inside the text become line ends of this system.
  void WriteLine(std::string_view aText);

private:
  std::mutex fMutex;
  std::ostream& fOut;
  bool fColours;
  int fColour = -1;
};

// The process's standard output.
TConsole& StandardConsole();

} // namespace quillet::platform
