#pragma once

#include <cstddef>
#include <string>

namespace quillet::media {

// The part of aTextUtf8 (valid UTF-8) that is spoken: the whole text when it has at most
// aMaxCharacters characters, else its beginning up to the last blank that keeps within the limit,
// without the blanks before the cut. A first word longer than the limit is cut inside.
std::string SpokenPart(const std::string& aTextUtf8, std::size_t aMaxCharacters);

} // namespace quillet::media
