/*
 * Gets a port from the kernel in the constructor and holds the listening socket until the
 * destructor, so clients can connect at once.
 */
#include "support/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillet::test {

SilentListener::SilentListener() : fSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fSocket < 0)
    throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is still 0, so bind picks a free one; getsockname writes it back.
  socklen_t length = sizeof address;
  // The backlog holds the connections: none is ever accepted.
  if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fSocket, 16) != 0 ||
      ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Copied first, since close may change errno.
    const std::string reason = std::strerror(errno);
    ::close(fSocket);
    throw std::runtime_error("silent listener: " + reason);
  }
  fPort = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  ::close(fSocket);
}

} // namespace quillet::test
