#include "http/address_group.h"

#include <arpa/inet.h>

#include <cstring>

namespace quillet::http {

std::string AddressGroup(std::string_view aAddress) {
  // A link-local address may carry its interface ("fe80::1%eth0"); the interface is no part of
  // the network.
  const std::string address(aAddress.substr(0, aAddress.find('%')));
  in6_addr bytes{};
  if (address.find(':') == std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &bytes) != 1)
    return std::string(aAddress);
  std::memset(&bytes.s6_addr[8], 0, 8);
  char text[INET6_ADDRSTRLEN];
  if (::inet_ntop(AF_INET6, &bytes, text, sizeof text) == nullptr)
    return std::string(aAddress);
  return std::string(text) + "/64";
}

} // namespace quillet::http
