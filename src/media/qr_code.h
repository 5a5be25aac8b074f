#pragma once

#include "media/gray_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// QR codes (ISO/IEC 18004) for setting up terminals: as a JPEG image and as a printable
// one-page PDF sheet.
namespace quillet::media {

// A text holds more than the largest code (version 40) takes.
class TQRCodeTooLongError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Encodes aTextUtf8 and draws the code, scaled onto a white aWidth x aHeight image, as the bytes of
// a baseline JPEG file (quality 50). Throws std::runtime_error (TQRCodeTooLongError for a text
// no code holds).
std::vector<std::byte> QRCodeJPEGFile(const std::string& aTextUtf8, int aWidth, int aHeight);

// The bytes of an A4 PDF sheet with the code of aTextUtf8, the title above and the subject below
// it; the document names the maker as author and the product as creator. Errors of encoding and
// document set-up throw std::runtime_error; a failure while embedding the image gives no bytes, so
// that callers can leave out a link to the sheet.
std::vector<std::byte> QRCodePDFFile(const std::string& aTitleUtf8, const std::string& aTextUtf8,
                                     const std::string& aSubjectUtf8);

// ---- Steps of the above, public for tests and benchmarks ----

enum class TQRCodeMode { qmNumeric, qmAlphanumeric, qmByteLatin1, qmByteUtf8 };

// The quiet zone on every side, in modules.
inline constexpr int kQRCodeQuietZone = 4;

struct TQRCodeBitmap {
  TQRCodeMode Mode = TQRCodeMode::qmNumeric;
  int Version = 0;
  // One pixel per module, quiet zone included: (17 + 4 * Version + 8) pixels per side.
  TGrayBitmap Bitmap;
};

// The mode the whole text is encoded in.
TQRCodeMode ChooseQRCodeMode(const std::string& aTextUtf8);

// The code at error correction level L in the smallest version that holds it.
TQRCodeBitmap QRCodeToBitmap(const std::string& aTextUtf8);

// The code scaled by whole-pixel blocks onto a white aWidth x aHeight bitmap, top-left aligned.
TGrayBitmap DrawQRCode(const std::string& aTextUtf8, int aWidth, int aHeight);

// The drawn code as a baseline JPEG file image.
std::vector<std::uint8_t> QRCodeToJPEG(const std::string& aTextUtf8, int aWidth, int aHeight,
                                       int aQuality);

} // namespace quillet::media
