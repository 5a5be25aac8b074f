#pragma once

#include <span>
#include <string>

namespace quillet::text {

// The bytes as hexadecimal digits, two per byte: upper case, as this system writes digests and
// names, or lower case (aLowerCase), as Redis names its scripts.
std::string HexDigits(std::span<const unsigned char> aBytes, bool aLowerCase = false);

} // namespace quillet::text
