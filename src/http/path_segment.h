#pragma once

#include <string>
#include <string_view>

namespace quillet::http {

// A path segment as text: "%XX" escapes become bytes ("+" stays a "+", unlike in forms), and the
// bytes are read as UTF-8, or as Latin-1 when they are not valid UTF-8. A "%" that starts no
// valid escape stays as it was sent.
std::string DecodePathSegment(std::string_view aSegment);

// A path segment as a browser sends it: bytes beyond ASCII, control characters and the
// characters a browser escapes in a path (blank, '"', '#', '<', '>', '?', '`', '{', '}') become
// "%XX" with upper-case hex digits; everything else, "%" included, stays as it is.
std::string EncodePathSegment(std::string_view aSegment);

} // namespace quillet::http
