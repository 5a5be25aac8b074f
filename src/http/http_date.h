#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Dates in HTTP headers (Date, Last-Modified, If-Modified-Since).
namespace quillet::http {

using TSysTime = std::chrono::system_clock::time_point;

// RFC 1123 in GMT: "Sun, 06 Nov 1994 08:49:37 GMT" (whole seconds).
std::string FormatHttpDate(TSysTime aTime);

// Reads the three forms clients send (RFC 1123, RFC 850, asctime); nothing when it is none.
std::optional<TSysTime> ParseHttpDate(std::string_view aText);

// True when an "If-Modified-Since" header value names a time less than two seconds away from the
// file's modification time (header dates have whole seconds, file times finer ones).
bool IsNotModifiedSince(std::string_view aIfModifiedSince, TSysTime aFileTime);

} // namespace quillet::http
