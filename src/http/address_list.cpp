/*
 * Turns a comma-separated text into ranges of address bytes with a prefix length, then tests
 * client addresses by comparing leading bits. Parse and Contains both go through ParseAddress, so
 * listed and tested addresses share one form: IPv4, mapped or not, sits in the first four bytes
 * with V6 false. A range matches only an address of its own family, and an empty list contains
 * nothing.
 */
#include "http/address_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace quillet::http {

namespace {

struct TAddress {
  bool V6 = false;
  bool Mapped = false; // written as "::ffff:a.b.c.d", taken as IPv4
  std::array<std::uint8_t, 16> Bytes{};
};

std::optional<TAddress> ParseAddress(const std::string& aText) {
  TAddress address;
  if (inet_pton(AF_INET, aText.c_str(), address.Bytes.data()) == 1)
    return address;
  if (inet_pton(AF_INET6, aText.c_str(), address.Bytes.data()) != 1)
    return std::nullopt;
  static constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0,    0,
                                                              0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.Bytes.begin())) {
    std::array<std::uint8_t, 16> v4{};
    std::copy(address.Bytes.begin() + 12, address.Bytes.end(), v4.begin());
    address.Bytes = v4;
    address.Mapped = true;
    return address;
  }
  address.V6 = true;
  return address;
}

std::string_view Trimmed(std::string_view aText) {
  const auto first = aText.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = aText.find_last_not_of(" \t");
  return aText.substr(first, last - first + 1);
}

bool PrefixMatches(const std::array<std::uint8_t, 16>& aA, const std::array<std::uint8_t, 16>& aB,
                   unsigned aBits) {
  std::size_t i = 0;
  for (; aBits >= 8; aBits -= 8, ++i)
    if (aA[i] != aB[i])
      return false;
  // Without this return a full /128 match would go on to read aA[16], one past the end.
  if (aBits == 0)
    return true;
  // For /12 one byte is compared whole and 4 bits remain: 0xFF << 4, cut to a byte, is 0xF0.
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - aBits));
  return (aA[i] & mask) == (aB[i] & mask);
}

} // namespace

TAddressList TAddressList::Parse(std::string_view aText) {
  TAddressList list;
  while (!aText.empty()) {
    const auto comma = aText.find(',');
    const std::string_view entry = Trimmed(aText.substr(0, comma));
    // Shortens only the view; entry still points into the same text. Without a comma the rest is
    // consumed, which ends the loop.
    aText.remove_prefix(comma == std::string_view::npos ? aText.size() : comma + 1);
    if (entry.empty())
      continue;
    const auto slash = entry.find('/');
    const auto address = ParseAddress(std::string(entry.substr(0, slash)));
    if (!address)
      throw std::invalid_argument("\"" + std::string(entry) +
                                  "\" is neither an address nor an address range");
    TRange range;
    range.V6 = address->V6;
    range.Bytes = address->Bytes;
    const unsigned maxBits = address->V6 ? 128 : 32;
    range.PrefixBits = maxBits;
    if (slash != std::string_view::npos) {
      const std::string_view bits = entry.substr(slash + 1);
      unsigned value = 0;
      const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), value);
      // A mapped range counts its prefix over the IPv6 form: the first 96 bits are the mapping.
      const unsigned skipped = address->Mapped ? 96 : 0;
      // The order matters: testing value < skipped first keeps the unsigned subtraction from
      // wrapping. The end check refuses trailing text such as "8x".
      if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() ||
          value < skipped || value - skipped > maxBits)
        throw std::invalid_argument("\"" + std::string(entry) +
                                    "\" is neither an address nor an address range");
      range.PrefixBits = value - skipped;
    }
    list.fRanges.push_back(range);
  }
  return list;
}

bool TAddressList::Contains(std::string_view aAddress) const {
  const auto address = ParseAddress(std::string(aAddress));
  if (!address)
    return false;
  for (const TRange& range : fRanges)
    if (range.V6 == address->V6 && PrefixMatches(range.Bytes, address->Bytes, range.PrefixBits))
      return true;
  return false;
}

} // namespace quillet::http
