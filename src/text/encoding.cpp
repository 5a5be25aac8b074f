/*
 * Converts between UTF-8, code points and two 8-bit code pages. Decoding goes through
 * NextCodePoint, which checks each sequence strictly, and UTF-8 is written by AppendUtf8. Invalid
 * input does not raise an error: it yields U+FFFD, the caller's replacement character, or a
 * fallback to Latin-1. The functions keep no state, and the position in the text belongs to the
 * caller's loop.
 */
#include "text/encoding.h"

#include <array>

namespace quillet::text {

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

// Windows-1252 0x80..0x9F; 0 marks the five undefined positions.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Reads one code point at aPos; on an invalid sequence returns U+FFFD and consumes one byte.
char32_t NextCodePoint(std::string_view aBytes, std::size_t& aPos, bool& aValid) {
  // Through unsigned char, since a plain char may be signed and bytes from 0x80 would turn
  // negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(aBytes[i]); };
  const unsigned char lead = byte(aPos);
  aValid = true;
  if (lead < 0x80) {
    ++aPos;
    return lead;
  }
  // A length of 0 survives the tests below for a continuation byte (80 to BF) or a lead from F8
  // up, and marks the sequence as invalid.
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  }
  // The length is compared with the bytes left before the loop reads them, so a sequence cut off
  // at the end is invalid rather than read past the end.
  bool ok = length != 0 && aPos + length <= aBytes.size();
  for (std::size_t i = 1; ok && i < length; ++i) {
    const unsigned char next = byte(aPos + i);
    ok = (next & 0xC0) == 0x80;
    cp = (cp << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80. Surrogates and values
  // above U+10FFFF are no characters either.
  ok = ok && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  if (!ok) {
    aValid = false;
    // Moving on by one byte guarantees progress and lets a good character right after a broken
    // lead still be decoded.
    ++aPos;
    return kReplacementChar;
  }
  aPos += length;
  return cp;
}

} // namespace

// Chooses the length by size alone, so callers replace surrogates beforehand. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& aOut, char32_t aCodePoint) {
  if (aCodePoint < 0x80) {
    aOut += static_cast<char>(aCodePoint);
  } else if (aCodePoint < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCodePoint >> 6));
    aOut += static_cast<char>(0x80 | (aCodePoint & 0x3F));
  } else if (aCodePoint < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCodePoint >> 12));
    aOut += static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCodePoint & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCodePoint >> 18));
    aOut += static_cast<char>(0x80 | ((aCodePoint >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCodePoint & 0x3F));
  }
}

bool IsValidUtf8(std::string_view aBytes) {
  std::size_t pos = 0;
  bool valid = true;
  while (pos < aBytes.size()) {
    // The flag decides, not the returned value: a properly encoded U+FFFD in the text is valid.
    NextCodePoint(aBytes, pos, valid);
    if (!valid)
      return false;
  }
  return true;
}

std::u32string Utf8ToCodePoints(std::string_view aUtf8) {
  std::u32string result;
  std::size_t pos = 0;
  bool valid = true;
  while (pos < aUtf8.size())
    result += NextCodePoint(aUtf8, pos, valid);
  return result;
}

std::string CodePointsToUtf8(std::u32string_view aCodePoints) {
  std::string result;
  for (char32_t cp : aCodePoints)
    AppendUtf8(result, cp);
  return result;
}

std::string Latin1ToUtf8(std::string_view aBytes) {
  std::string result;
  result.reserve(aBytes.size());
  // Latin-1 bytes equal their code points, so FC becomes U+00FC; the cast keeps the value from
  // turning negative.
  for (char c : aBytes)
    AppendUtf8(result, static_cast<unsigned char>(c));
  return result;
}

std::string Windows1252ToUtf8(std::string_view aBytes) {
  std::string result;
  result.reserve(aBytes.size());
  for (char c : aBytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) {
      const char32_t cp = kWindows1252High[byte - 0x80];
      AppendUtf8(result, cp == 0 ? kReplacementChar : cp);
    } else {
      AppendUtf8(result, byte);
    }
  }
  return result;
}

std::string Utf8ToWindows1252(std::string_view aUtf8, char aReplacement) {
  std::string result;
  result.reserve(aUtf8.size());
  for (char32_t cp : Utf8ToCodePoints(aUtf8)) {
    // These ranges have the same number in both sets; the others need the table.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      result += static_cast<char>(cp);
      continue;
    }
    char mapped = aReplacement;
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
      // The index gives the byte: U+2019 stands at index 18, so it becomes 0x80 + 18 = 0x92.
      // Undefined positions do not match.
      if (kWindows1252High[i] != 0 && kWindows1252High[i] == cp) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    result += mapped;
  }
  return result;
}

std::string Utf8ToLatin1(std::string_view aUtf8, char aReplacement) {
  std::string result;
  result.reserve(aUtf8.size());
  for (char32_t cp : Utf8ToCodePoints(aUtf8))
    result += cp <= 0xFF ? static_cast<char>(cp) : aReplacement;
  return result;
}

// The choice is made for the whole text: a single invalid byte makes every byte count as Latin-1.
std::string BytesToUtf8(std::string_view aBytes) {
  return IsValidUtf8(aBytes) ? std::string(aBytes) : Latin1ToUtf8(aBytes);
}

} // namespace quillet::text
