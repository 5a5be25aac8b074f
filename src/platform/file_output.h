#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include <sys/types.h>

namespace quillet::platform {

// Writes aBytes as the complete content of aFile with the permissions aMode, replacing an
// existing file. The bytes go to a temporary name in the same folder first (with a leading dot,
// so the temporary-file environment never serves it) and are renamed into place, so a reader
// never sees a half-written file and a failure leaves the old file as it was. Throws
// std::runtime_error.
void WriteFileReplacing(const std::filesystem::path& aFile, std::span<const std::byte> aBytes,
                        mode_t aMode = 0644);
void WriteFileReplacing(const std::filesystem::path& aFile, std::string_view aText,
                        mode_t aMode = 0644);

} // namespace quillet::platform
