#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::media::test {

// Runs a command-line tool and returns its standard output; fails the test on a non-zero exit.
std::string RunTool(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs);

// The exact bytes a QR code in the image decodes to, as zbar reads them.
std::string DecodeQRCode(const std::filesystem::path& aImage);

} // namespace quillet::media::test
