#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillet::media {

// What a printable QR code sheet shows; all texts UTF-8.
struct TQRCodeSheet {
  std::string Title;
  std::string Text; // encoded in the code
  std::string Subject;
  std::string Author;
  std::string Creator;
};

// Writes the sheet as a one-page A4 PDF: the code 200 x 200 pt at (20, 60), the title above it
// at (45, 270), the subject below it at (45, 50), Helvetica 12 pt in Windows-1252 (characters it
// cannot hold become "?"). Errors of encoding and document set-up throw std::runtime_error; a
// failure while embedding the image or saving returns false and leaves no file behind.
// aOwnerOnly writes the file readable by the owner only (a code that holds credentials).
bool WriteQRCodeSheet(const TQRCodeSheet& aSheet, const std::filesystem::path& aFile,
                      bool aOwnerOnly = false);

// The bytes WriteQRCodeSheet writes; empty where it returns false before writing.
std::vector<std::byte> QRCodeSheetFile(const TQRCodeSheet& aSheet);

} // namespace quillet::media
