/*
 * Scrambles passwords by XORing them with a key stream drawn from CRC-32C tables, and carries the
 * resulting bytes as Base64 text. ProtectPassword scrambles first and encodes second;
 * UnprotectPassword decodes first and then runs the same Scramble. That undoes itself because the
 * key stream depends on the key, the length and the position, but not on the data.
 */
#include "app/password_scrambling.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace quillet::app {
namespace {

// The eight lookup tables of slicing-by-8 CRC-32C, one after the other.
using TCrcTables = std::array<std::uint32_t, 2048>;

// The first 256 entries come bit by bit from the reflected polynomial. Each later table advances
// the one before by one more zero byte, so the tables must be filled in ascending order.
TCrcTables MakeCrcTables() {
  TCrcTables t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    t[n] = c;
  }
  for (std::size_t m = 1; m < 8; ++m)
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = t[256 * (m - 1) + n];
      t[256 * m + n] = t[previous & 255] ^ (previous >> 8);
    }
  return t;
}

// Built on the first call; the language makes concurrent first callers wait until the tables are
// complete.
const TCrcTables& CrcTables() {
  static const TCrcTables tables = MakeCrcTables();
  return tables;
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Also gives -1 for "=", so the decoder has to recognise padding before it asks here.
int Base64Value(char c) {
  const auto pos = kBase64Alphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

} // namespace

void Scramble(std::uint32_t aKey, std::string& aData) {
  const TCrcTables& t = CrcTables();
  const std::size_t length = aData.size();
  std::uint32_t k = aKey ^ static_cast<std::uint32_t>(length);
  const std::size_t words = length / 4;
  for (std::size_t i = 0; i < words; ++i) {
    // The mask 1023 reaches the first four tables. With key 0 and length 4, k starts as 4, the
    // index is 4 and the first word's mask is 4 ^ t[4].
    k ^= t[(static_cast<std::uint32_t>(i) ^ k) & 1023];
    for (std::size_t b = 0; b < 4; ++b) // the word is read little-endian
      aData[4 * i + b] =
          static_cast<char>(static_cast<unsigned char>(aData[4 * i + b]) ^ ((k >> (8 * b)) & 255));
  }
  // The one to three bytes left over share the low byte of the last k and differ by table entry:
  // 17, 34 and 68.
  for (std::size_t j = 0; j < length % 4; ++j) {
    const std::uint32_t mask = (k & 255) ^ (t[17u << j] & 255);
    char& byte = aData[4 * words + j];
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ mask);
  }
}

std::string Base64Encode(std::string_view aBytes) {
  std::string text;
  text.reserve((aBytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < aBytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, aBytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<unsigned char>(aBytes[i + j]) : 0);
    // n bytes fill n + 1 characters and "=" fills the rest: one byte gives two characters and
    // "==".
    for (std::size_t j = 0; j < 4; ++j)
      text += j <= n ? kBase64Alphabet[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return text;
}

std::optional<std::string> Base64Decode(std::string_view aText) {
  if (aText.size() % 4 != 0)
    return std::nullopt;
  std::string bytes;
  bytes.reserve(aText.size() / 4 * 3);
  for (std::size_t i = 0; i < aText.size(); i += 4) {
    const bool last = i + 4 == aText.size();
    std::size_t padding = 0;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = aText[i + j];
      int value = 0;
      // Padding counts only in the last group, as its fourth character or as its third and fourth
      // together: "QQ==" gives one byte, "QQ=A" is refused.
      if (c == '=' && last && j >= 2 && (j == 3 || aText[i + 3] == '=')) {
        ++padding;
      } else {
        value = Base64Value(c);
        if (value < 0 || padding > 0)
          return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    for (std::size_t j = 0; j < 3 - padding; ++j)
      bytes += static_cast<char>((group >> (16 - 8 * j)) & 255);
  }
  return bytes;
}

std::string ProtectPassword(std::uint32_t aKey, std::string_view aPlain) {
  if (aPlain.empty())
    return {};
  std::string data(aPlain);
  Scramble(aKey, data);
  return Base64Encode(data);
}

std::string UnprotectPassword(std::uint32_t aKey, std::string_view aProtected) {
  if (aProtected.empty())
    return {};
  std::optional<std::string> data = Base64Decode(aProtected);
  if (!data)
    return {};
  // A different key is not noticed here: it yields other bytes of the same length, not an empty
  // result.
  Scramble(aKey, *data);
  return *data;
}

} // namespace quillet::app
