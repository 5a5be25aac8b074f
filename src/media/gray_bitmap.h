#pragma once

#include <cstdint>
#include <vector>

namespace quillet::media {

// An 8-bit grey raster, rows top to bottom, one byte per pixel (0 black, 255 white).
struct TGrayBitmap {
  static constexpr std::uint8_t kBlack = 0;
  static constexpr std::uint8_t kWhite = 255;

  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;

  std::uint8_t At(int aX, int aY) const {
    return Pixels[static_cast<std::size_t>(aY) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(aX)];
  }
};

} // namespace quillet::media
