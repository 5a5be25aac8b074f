#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace quillet::media {

// Writes aBytes as the complete content of aFile, replacing an existing file. The bytes go to a
// temporary name in the same folder first and are renamed into place, so a reader (the browser
// fetching a generated file) never sees a half-written file. Throws std::runtime_error.
void WriteFileReplacing(const std::filesystem::path& aFile, std::span<const std::byte> aBytes);

} // namespace quillet::media
