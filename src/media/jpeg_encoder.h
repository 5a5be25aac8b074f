#pragma once

#include "media/gray_bitmap.h"

#include <cstdint>
#include <vector>

namespace quillet::media {

// aBitmap as a baseline greyscale JPEG of aQuality (1 to 100). Throws std::runtime_error.
std::vector<std::uint8_t> EncodeGrayJPEG(const TGrayBitmap& aBitmap, int aQuality);

} // namespace quillet::media
