#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet::media::test {

// The bytes as a string, for comparisons and the WAV reader.
std::string AsString(const std::vector<std::byte>& aBytes);

// Writes the bytes to aFile, for the command-line tools that read files (zbarimg, pdfimages).
void WriteTestFile(const std::filesystem::path& aFile, const std::vector<std::byte>& aBytes);

// Runs a command-line tool and returns its standard output; fails the test on a non-zero exit.
std::string RunTool(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs);

// The exact bytes a QR code in the image decodes to, as zbar reads them.
std::string DecodeQRCode(const std::filesystem::path& aImage);

} // namespace quillet::media::test
