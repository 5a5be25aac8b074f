/*
 * Checks lists of addresses and CIDR ranges, parsed from comma-separated text and then asked
 * whether they contain a client. An empty list or a client that is no address gives no match,
 * while a malformed entry makes the parsing throw.
 */
#include "http/address_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillet::http {
namespace {

TEST(AddressList, MatchesAddressesAndRanges) {
  const struct {
    std::string List;
    std::string Client;
    bool Allowed;
  } cases[] = {
      {"127.0.0.1, ::1", "127.0.0.1", true},
      {"127.0.0.1, ::1", "::1", true},
      {"127.0.0.1, ::1", "127.0.0.2", false},
      {"127.0.0.1, ::1", "::ffff:127.0.0.1", true}, // IPv4 through a dual-stack socket
      {"127.0.0.1, ::1", "::2", false},
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.4.0/22", "192.168.7.255", true},
      {"192.168.4.0/22", "192.168.8.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false}, // an IPv4 range never holds an IPv6 client
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::ffff:10.0.0.0/104", "10.1.1.1", true},
      {" 10.0.0.1 ,, 10.0.0.2 ", "10.0.0.2", true},
      {"", "127.0.0.1", false},
      {"127.0.0.1", "", false},
      {"127.0.0.1", "localhost", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TAddressList::Parse(c.List).Contains(c.Client), c.Allowed)
        << "\"" << c.List << "\" " << c.Client;
}

TEST(AddressList, RefusesEntriesThatAreNoAddress) {
  for (const std::string list : {"localhost", "127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/x",
                                 "10.0.0.0/8/8", "127.0.0.1 ::1", "300.1.1.1"}) {
    try {
      TAddressList::Parse(list);
      ADD_FAILURE() << list;
    } catch (const std::invalid_argument& e) {
      // The text matters because number conversions such as std::stoi throw std::invalid_argument
      // too.
      EXPECT_NE(std::string(e.what()).find("neither an address"), std::string::npos) << list;
    }
  }
}

} // namespace
} // namespace quillet::http
