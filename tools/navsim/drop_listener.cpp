/*
 * Accepts loopback connections one at a time, reads what arrives and resets them. The constructor
 * already binds and listens, so the port is known before Run starts. Stop ends Run from another
 * thread; the destructor closes the listening socket, so Run must have returned by then.
 */
#include "drop_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace quillet::navsim {

TDropListener::TDropListener(std::uint16_t aPort) {
  fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fSocket < 0)
    throw std::system_error(errno, std::generic_category(), "socket");
  int yes = 1;
  ::setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(fSocket, 64) < 0) {
    // Kept because close may overwrite errno; the destructor does not run when the constructor
    // throws, hence the close here.
    int error = errno;
    ::close(fSocket);
    throw std::system_error(error, std::generic_category(),
                            "cannot listen on 127.0.0.1:" + std::to_string(aPort));
  }
  // For port 0 the system picks a free port, and this reads back the real number.
  socklen_t length = sizeof address;
  ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
  fPort = ntohs(address.sin_port);
}

TDropListener::~TDropListener() {
  ::close(fSocket);
}

void TDropListener::Run() {
  while (!fStopping) {
    int connection = ::accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      break;
    }
    // Read what the client sends (briefly), then reset the connection instead of answering.
    timeval timeout{0, 200000};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    std::size_t bytes = 0;
    // Ends when the client closes its side, on an error, or after 200 ms without data.
    for (ssize_t got; (got = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
      bytes += static_cast<std::size_t>(got);
    // Lingering for zero seconds makes close send a reset instead of an orderly end.
    linger reset{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(connection);
    std::fprintf(stderr, "navsim: connection dropped after reading %zu bytes\n", bytes);
  }
}

void TDropListener::Stop() {
  fStopping = true;
  ::shutdown(fSocket, SHUT_RDWR);
}

} // namespace quillet::navsim
