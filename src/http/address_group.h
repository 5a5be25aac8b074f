#pragma once

#include <string>
#include <string_view>

namespace quillet::http {

// The clients that share one count of open connections (MaxConnectionsPerAddress): an IPv4
// address stands alone; an IPv6 address counts with every address of its /64 network, which
// one client (one home, one device with changing privacy addresses) may use whole. Answers
// "2001:db8:1:2::/64" for "2001:db8:1:2:a:b:c:d"; anything that is not an IPv6 address as it is.
std::string AddressGroup(std::string_view aAddress);

} // namespace quillet::http
