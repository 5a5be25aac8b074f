#pragma once

#include <string_view>

namespace quillet::test {

// How often aPart occurs in aText, overlapping occurrences included.
inline int Count(std::string_view aText, std::string_view aPart) {
  int count = 0;
  for (auto at = aText.find(aPart); at != std::string_view::npos; at = aText.find(aPart, at + 1))
    ++count;
  return count;
}

} // namespace quillet::test
