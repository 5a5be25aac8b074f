#pragma once

#include <string>

namespace quillet::platform {

// The running executable's full path with links resolved, as it was when first asked (main asks
// at once). Fixed then because a package upgrade replaces the file while the process runs:
// /proc/self/exe then names ".../quillet (deleted)", and every name derived from it (the
// configuration file above all) would change with it. Raises std::runtime_error when the system
// cannot tell the path.
std::string ExecutablePath();

// The path /proc/self/exe gives for a running program: without the " (deleted)" the kernel
// appends once the file has been replaced or removed.
std::string WithoutDeletedMark(std::string aLinkTarget);

} // namespace quillet::platform
