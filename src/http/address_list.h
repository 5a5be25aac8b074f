#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {

// A list of client addresses and address ranges, IPv4 and IPv6: "127.0.0.1, ::1, 10.0.0.0/8,
// fd00::/8". An IPv4 client that reaches a dual-stack socket as "::ffff:a.b.c.d" counts as
// a.b.c.d.
class TAddressList {
public:
  TAddressList() = default;
  // Entries separated by commas (blanks around them ignored; empty entries skipped). Throws
  // std::invalid_argument naming the first entry that is neither an address nor a range.
  static TAddressList Parse(std::string_view aText);

  // True when aAddress (as the listener reports a client: "10.1.2.3", "::1") lies in an entry.
  bool Contains(std::string_view aAddress) const;
  bool Empty() const { return fRanges.empty(); }

private:
  struct TRange {
    bool V6 = false;
    std::array<std::uint8_t, 16> Bytes{}; // IPv4 uses the first four
    unsigned PrefixBits = 0;
  };
  std::vector<TRange> fRanges;
};

} // namespace quillet::http
