#pragma once

#include "text/ascii.h"

#include <string_view>

// HTTP's text rules: ASCII case (text/ascii.h) for header names, cookie and parameter names and
// media types, and the blanks around a value.
namespace quillet::http {

using text::AsciiLowerCopy;
using text::EqualsIgnoringCase;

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
