#include "support/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <thread>

namespace quillet::test {

namespace {

constexpr int kFirstPort = 20000;
constexpr int kLastPort = 32000;

sockaddr_in Loopback(std::uint16_t aPort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

} // namespace

// Ports are drawn below the kernel's ephemeral range (32768 and up by default): a port that bind(0)
// hands out is an ephemeral one, and any outgoing connection (a NAV call, a test client) may take
// it between this check and the server's listen. Random draws keep parallel test processes apart.
std::uint16_t FreePort() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> draw(kFirstPort, kLastPort);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(draw(generator));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
      throw std::runtime_error("socket() failed");
    sockaddr_in address = Loopback(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    if (free)
      return port;
  }
  throw std::runtime_error("cannot find a free port");
}

bool WaitForPort(std::uint16_t aPort, std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(aPort);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
      close(fd);
    if (connected)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

} // namespace quillet::test
