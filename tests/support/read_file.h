#pragma once

#include <filesystem>
#include <string>

namespace quillet::test {

// The bytes of aPath as they are; empty when the file cannot be read.
std::string ReadFile(const std::filesystem::path& aPath);

} // namespace quillet::test
