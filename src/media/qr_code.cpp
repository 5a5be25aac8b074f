/*
 * Turns UTF-8 text into a QR code raster, scales it to a requested size and packs it as a JPEG.
 * The text is decoded to code points, which decide one mode for the whole text; that mode shapes
 * the single segment given to qrcodegen. The resulting modules become a bitmap of one pixel each,
 * which is then enlarged onto a white canvas and compressed. Each public function builds on the
 * one before it and starts again from the text, so no state is kept between calls.
 */
#include "media/qr_code.h"

#include "media/jpeg_encoder.h"
#include "text/encoding.h"

#include <algorithm>
#include <optional>
#include <qrcodegen.hpp>
#include <span>
#include <stdexcept>

namespace quillet::media {

namespace {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

// Images larger than this are refused instead of allocating gigabytes; pages use 200 pixels.
constexpr int kMaxImageSide = 8192;
constexpr int kJpegQuality = 50;

bool IsQRDigit(char32_t aChar) {
  return aChar >= U'0' && aChar <= U'9';
}

// Lower-case letters are not in this set, so "ABC 12" passes while "abc 12" needs a byte mode.
bool IsQRAlphanumeric(char32_t aChar) {
  constexpr std::u32string_view kSpecials = U" $%*+-./:";
  return IsQRDigit(aChar) || (aChar >= U'A' && aChar <= U'Z') ||
         kSpecials.find(aChar) != std::u32string_view::npos;
}

// Tests run from the narrowest character set to the widest, and one character can move the whole
// text to a wider mode: "12" is numeric, "12A" alphanumeric, "12a" Latin-1, and a text with the
// euro sign (U+20AC) UTF-8. An empty text passes the first test and counts as numeric.
TQRCodeMode ModeOf(const std::u32string& aChars) {
  if (std::all_of(aChars.begin(), aChars.end(), IsQRDigit)) {
    return TQRCodeMode::qmNumeric;
  }
  if (std::all_of(aChars.begin(), aChars.end(), IsQRAlphanumeric)) {
    return TQRCodeMode::qmAlphanumeric;
  }
  if (std::all_of(aChars.begin(), aChars.end(), [](char32_t c) { return c < 0x100; })) {
    return TQRCodeMode::qmByteLatin1;
  }
  return TQRCodeMode::qmByteUtf8;
}

// The one segment of the whole text. The byte modes carry no ECI designator: readers take
// ISO-8859-1 by default and recognise UTF-8 by its byte patterns.
QrSegment MakeSegment(TQRCodeMode aMode, const std::u32string& aChars) {
  switch (aMode) {
  case TQRCodeMode::qmNumeric:
  case TQRCodeMode::qmAlphanumeric: {
    // Narrowing to char loses nothing here, because ModeOf admits just ASCII characters to these
    // two modes. A mode that was not computed from the same characters would break that.
    std::string ascii(aChars.begin(), aChars.end());
    return aMode == TQRCodeMode::qmNumeric ? QrSegment::makeNumeric(ascii.c_str())
                                           : QrSegment::makeAlphanumeric(ascii.c_str());
  }
  case TQRCodeMode::qmByteLatin1:
    // Code points below 0x100 equal their ISO-8859-1 bytes: U+00E9 is stored as the single byte
    // E9, where UTF-8 would take two.
    return QrSegment::makeBytes(std::vector<std::uint8_t>(aChars.begin(), aChars.end()));
  case TQRCodeMode::qmByteUtf8: {
    const std::string utf8 = text::CodePointsToUtf8(aChars);
    return QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
  }
  }
  throw std::logic_error("unknown QR code mode");
}

// The limit applies to each side separately, so the largest accepted image is 8192 x 8192, or
// 67,108,864 bytes of pixels.
void CheckImageSize(int aWidth, int aHeight) {
  if (aWidth <= 0 || aHeight <= 0 || aWidth > kMaxImageSide || aHeight > kMaxImageSide) {
    throw std::runtime_error("QR code image size " + std::to_string(aWidth) + " x " +
                             std::to_string(aHeight) + " is outside 1 to " +
                             std::to_string(kMaxImageSide) + " pixels");
  }
}

} // namespace

TQRCodeMode ChooseQRCodeMode(const std::string& aTextUtf8) {
  return ModeOf(text::Utf8ToCodePoints(aTextUtf8));
}

TQRCodeBitmap QRCodeToBitmap(const std::string& aTextUtf8) {
  const std::u32string chars = text::Utf8ToCodePoints(aTextUtf8);
  TQRCodeBitmap result;
  result.Mode = ModeOf(chars);
  const std::vector<QrSegment> segments{MakeSegment(result.Mode, chars)};
  // Mask -1 lets the encoder choose by the penalty rules; no boosting keeps level L.
  std::optional<QrCode> code;
  try {
    code.emplace(QrCode::encodeSegments(segments, QrCode::Ecc::LOW, QrCode::MIN_VERSION,
                                        QrCode::MAX_VERSION, -1, false));
  } catch (const qrcodegen::data_too_long&) {
    // Replaces the library's exception with this module's own type. The size reported is that of
    // the UTF-8 input in bytes, not its number of characters.
    throw TQRCodeTooLongError("The text is too long for a QR code (" +
                              std::to_string(aTextUtf8.size()) + " bytes)");
  }
  result.Version = code->getVersion();
  const int size = code->getSize();
  const int side = size + 2 * kQRCodeQuietZone;
  TGrayBitmap& bitmap = result.Bitmap;
  bitmap.Width = side;
  bitmap.Height = side;
  // Starting all white leaves just the dark modules to be written and gives the quiet zone without
  // a separate pass.
  bitmap.Pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side),
                       TGrayBitmap::kWhite);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Module coordinates exclude the quiet zone, pixel coordinates include it. In version 1 (21
      // modules, side 29) module (0, 0) lands on pixel (4, 4), index 4 * 29 + 4 = 120.
      if (code->getModule(x, y)) {
        bitmap
            .Pixels[static_cast<std::size_t>(y + kQRCodeQuietZone) * side + x + kQRCodeQuietZone] =
            TGrayBitmap::kBlack;
      }
    }
  }
  return result;
}

TGrayBitmap DrawQRCode(const std::string& aTextUtf8, int aWidth, int aHeight) {
  // Runs first, so that a bad size throws before pixels are allocated or the text is encoded.
  CheckImageSize(aWidth, aHeight);
  TGrayBitmap target;
  target.Width = aWidth;
  target.Height = aHeight;
  target.Pixels.assign(static_cast<std::size_t>(aWidth) * static_cast<std::size_t>(aHeight),
                       TGrayBitmap::kWhite);
  const TGrayBitmap modules = QRCodeToBitmap(aTextUtf8).Bitmap;
  const int side = modules.Width;
  if (side <= 0) {
    return target;
  }
  // The factor of the smaller side, in floating point; the drawn square is truncated to whole
  // pixels and may end a pixel short of the edge. The rest stays white.
  const double factor =
      aWidth < aHeight ? static_cast<double>(aWidth) / side : static_cast<double>(aHeight) / side;
  // On a 300 x 200 image the height sets the factor, so the columns to the right of the square
  // stay white. The minimum keeps the loops below inside the target even if the floating-point
  // product rounds upwards.
  const int drawn = std::min({static_cast<int>(side * factor), aWidth, aHeight});
  // Nearest neighbour: every module becomes a block of whole pixels.
  for (int y = 0; y < drawn; ++y) {
    // Maps a target row back to its module row. With side 29 and drawn 200, rows 0 to 6 give 0,
    // row 7 gives 203 / 200 = 1 and row 199 gives 28, so blocks are 6 or 7 pixels high. As y stays
    // below drawn, the result stays below side; a drawn of 0 skips the loop and with it the
    // division.
    const int sourceY = static_cast<int>(static_cast<long long>(y) * side / drawn);
    for (int x = 0; x < drawn; ++x) {
      const int sourceX = static_cast<int>(static_cast<long long>(x) * side / drawn);
      target.Pixels[static_cast<std::size_t>(y) * aWidth + x] = modules.At(sourceX, sourceY);
    }
  }
  return target;
}

std::vector<std::uint8_t> QRCodeToJPEG(const std::string& aTextUtf8, int aWidth, int aHeight,
                                       int aQuality) {
  return EncodeGrayJPEG(DrawQRCode(aTextUtf8, aWidth, aHeight), aQuality);
}

std::vector<std::byte> QRCodeJPEGFile(const std::string& aTextUtf8, int aWidth, int aHeight) {
  const std::vector<std::uint8_t> jpeg = QRCodeToJPEG(aTextUtf8, aWidth, aHeight, kJpegQuality);
  // A view into jpeg, which must stay alive until the return statement has copied the bytes out.
  const auto bytes = std::as_bytes(std::span(jpeg));
  return {bytes.begin(), bytes.end()};
}

} // namespace quillet::media
