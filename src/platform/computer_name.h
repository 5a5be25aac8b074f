#pragma once

#include <string>

namespace quillet::platform {

// The host name's first label, at most 15 characters (what Windows terminals know as the
// computer name); empty when the system cannot tell it.
std::string ComputerName();

} // namespace quillet::platform
