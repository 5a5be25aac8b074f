/*
 * Compares, lowers and trims text byte by byte, independent of the locale. AsciiLower changes only
 * A to Z, so the functions built on it leave UTF-8 bytes untouched.
 */
#pragma once

#include <string>
#include <string_view>

// ASCII case rules of HTTP: header names, cookie and parameter names, media types.
namespace quillet::http {

inline char AsciiLower(char aChar) {
  return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar;
}

inline bool EqualsIgnoringCase(std::string_view aLeft, std::string_view aRight) {
  if (aLeft.size() != aRight.size())
    return false;
  for (std::size_t i = 0; i < aLeft.size(); ++i)
    if (AsciiLower(aLeft[i]) != AsciiLower(aRight[i]))
      return false;
  return true;
}

inline std::string AsciiLowerCopy(std::string_view aText) {
  std::string result(aText);
  for (char& c : result)
    c = AsciiLower(c);
  return result;
}

// The result is a view into the caller's text and must not outlive it; blanks alone give an empty
// view.
inline std::string_view TrimBlanks(std::string_view aText) {
  while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t'))
    aText.remove_prefix(1);
  while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t'))
    aText.remove_suffix(1);
  return aText;
}

} // namespace quillet::http
