#pragma once

#include <cstdint>

namespace quillet::platform {

// Raises the process's soft limit of open files to its hard limit (the unit sets the hard
// limit; a terminal's step holds a terminal socket and a NAV socket, and the usual soft limit of
// 1024 is below what the connection cap needs). Answers the soft limit in force afterwards.
std::uint64_t RaiseOpenFileLimit();

// The soft limit of open files in force (a very large number when there is none).
std::uint64_t OpenFileLimit();

} // namespace quillet::platform
