#pragma once

#include <string>

namespace quillet::platform {

// The running executable's full path with links resolved (/proc/self/exe); raises
// std::runtime_error when the system cannot tell it.
std::string ExecutablePath();

} // namespace quillet::platform
