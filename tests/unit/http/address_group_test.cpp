/*
 * Checks the key under which client addresses are counted together: an IPv4 address stands for
 * itself, an IPv6 address for its upper 64 bits, and text that is no address comes back unchanged.
 */
#include "http/address_group.h"

#include <gtest/gtest.h>

namespace quillet::http {
namespace {

TEST(AddressGroup, IPv6CountsPerSlash64IPv4PerAddress) {
  struct TCase {
    const char* Address;
    const char* Group;
  };
  // A zone such as "%eth0" must drop out with the lower 64 bits.
  const TCase cases[] = {
      {"127.0.0.2", "127.0.0.2"},
      {"10.20.30.40", "10.20.30.40"},
      {"::1", "::/64"},
      {"2001:db8:1:2:a:b:c:d", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"fe80::1:2:3:4%eth0", "fe80::/64"},
      {"not an address", "not an address"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AddressGroup(c.Address), c.Group) << c.Address;
  // Privacy addresses of one device share the count; the next network does not.
  EXPECT_EQ(AddressGroup("2001:db8:0:7:1111::1"), AddressGroup("2001:db8:0:7:2222::2"));
  EXPECT_NE(AddressGroup("2001:db8:0:7::1"), AddressGroup("2001:db8:0:8::1"));
}

} // namespace
} // namespace quillet::http
