/*
 * Compresses a grey raster to a JPEG in memory through TurboJPEG's C interface. The bitmap is
 * checked first because the library gets a bare pointer and the dimensions. Handle and output
 * buffer belong to unique_ptrs, so every way out releases them.
 */
#include "media/jpeg_encoder.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <turbojpeg.h>

namespace quillet::media {

namespace {

struct TTurboJpegDeleter {
  void operator()(void* aHandle) const { tjDestroy(aHandle); }
};
using TTurboJpegHandle = std::unique_ptr<void, TTurboJpegDeleter>;

struct TTurboJpegBufferDeleter {
  void operator()(unsigned char* aBuffer) const { tjFree(aBuffer); }
};

} // namespace

std::vector<std::uint8_t> EncodeGrayJPEG(const TGrayBitmap& aBitmap, int aQuality) {
  if (aBitmap.Width <= 0 || aBitmap.Height <= 0 ||
      aBitmap.Pixels.size() !=
          static_cast<std::size_t>(aBitmap.Width) * static_cast<std::size_t>(aBitmap.Height)) {
    throw std::runtime_error("JPEG encoding: the bitmap is empty or inconsistent");
  }
  if (aQuality < 1 || aQuality > 100) {
    throw std::runtime_error("JPEG encoding: quality " + std::to_string(aQuality) +
                             " is outside 1 to 100");
  }
  TTurboJpegHandle handle(tjInitCompress());
  if (!handle) {
    throw std::runtime_error(std::string("JPEG encoding: ") + tjGetErrorStr2(nullptr));
  }
  unsigned char* output = nullptr;
  unsigned long size = 0;
  // Pitch 0 means rows without padding, as the size check demands. With output null, the library
  // allocates the buffer itself.
  const int rc = tjCompress2(handle.get(), aBitmap.Pixels.data(), aBitmap.Width, 0, aBitmap.Height,
                             TJPF_GRAY, &output, &size, TJSAMP_GRAY, aQuality, 0);
  // Owned before rc is tested, so a buffer left by a failed call is freed too.
  std::unique_ptr<unsigned char, TTurboJpegBufferDeleter> owned(output);
  if (rc != 0) {
    throw std::runtime_error(std::string("JPEG encoding: ") + tjGetErrorStr2(handle.get()));
  }
  return std::vector<std::uint8_t>(output, output + size);
}

} // namespace quillet::media
