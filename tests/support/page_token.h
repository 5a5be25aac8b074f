#pragma once

#include <string>

namespace quillet::test {

// The page token a page carries, "" when it has none.
std::string TokenOf(const std::string& aPage);

} // namespace quillet::test
