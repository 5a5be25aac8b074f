#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ASCII case rules: names of headers, schemes, parameters, cookies and sections, which compare
// without regard to the case of A to Z only. Every other byte stays as it is, so UTF-8 text
// passes through unchanged.
namespace quillet::text {

inline char AsciiLower(char aChar) {
  return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar;
}

inline char AsciiUpper(char aChar) {
  return aChar >= 'a' && aChar <= 'z' ? static_cast<char>(aChar - 'a' + 'A') : aChar;
}

inline std::string AsciiLowerCopy(std::string_view aText) {
  std::string result(aText);
  for (char& c : result)
    c = AsciiLower(c);
  return result;
}

inline std::string AsciiUpperCopy(std::string_view aText) {
  std::string result(aText);
  for (char& c : result)
    c = AsciiUpper(c);
  return result;
}

inline bool EqualsIgnoringCase(std::string_view aLeft, std::string_view aRight) {
  if (aLeft.size() != aRight.size())
    return false;
  for (std::size_t i = 0; i < aLeft.size(); ++i)
    if (AsciiLower(aLeft[i]) != AsciiLower(aRight[i]))
      return false;
  return true;
}

inline bool StartsWithIgnoringCase(std::string_view aText, std::string_view aPrefix) {
  return aText.size() >= aPrefix.size() &&
         EqualsIgnoringCase(aText.substr(0, aPrefix.size()), aPrefix);
}

} // namespace quillet::text
