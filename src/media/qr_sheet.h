#pragma once

#include <cstddef>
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

// The sheet as the bytes of a one-page A4 PDF: the code 200 x 200 pt at (20, 60), the title above
// it at (45, 270), the subject below it at (45, 50), Helvetica 12 pt in Windows-1252 (characters it
// cannot hold become "?"). Errors of encoding and document set-up throw std::runtime_error; a
// failure while embedding the image or saving the document gives no bytes.
std::vector<std::byte> QRCodeSheetFile(const TQRCodeSheet& aSheet);

} // namespace quillet::media
