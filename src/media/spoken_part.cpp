#include "media/spoken_part.h"

namespace quillet::media {

namespace {

bool IsBlank(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n';
}

bool IsContinuationByte(char aChar) {
  return (static_cast<unsigned char>(aChar) & 0xC0) == 0x80;
}

} // namespace

std::string SpokenPart(const std::string& aTextUtf8, std::size_t aMaxCharacters) {
  // The byte where the character after the limit begins, if there is one.
  std::size_t end = 0;
  std::size_t characters = 0;
  while (end < aTextUtf8.size()) {
    if (!IsContinuationByte(aTextUtf8[end]) && characters++ == aMaxCharacters) {
      break;
    }
    ++end;
  }
  if (end == aTextUtf8.size()) {
    return aTextUtf8;
  }
  std::size_t cut = end;
  if (!IsBlank(aTextUtf8[end])) {
    // The word at the limit does not fit: end before it, unless it is the first word.
    std::size_t blank = end;
    while (blank > 0 && !IsBlank(aTextUtf8[blank - 1])) {
      --blank;
    }
    if (blank > 0) {
      cut = blank - 1;
    }
  }
  std::size_t keep = cut;
  while (keep > 0 && IsBlank(aTextUtf8[keep - 1])) {
    --keep;
  }
  return aTextUtf8.substr(0, keep > 0 ? keep : end);
}

} // namespace quillet::media
