#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillet::env {

// Names and values a session keeps findable beside its record in the shared session store, so
// that other servers look them up without reading every record.
using TSharedIndex = std::vector<std::pair<std::string, std::string>>;

} // namespace quillet::env
