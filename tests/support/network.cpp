#include "support/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// The ports this process was given, each held by a lock on a file named after it, so that test
// processes running side by side never get the same port: a port checked free may otherwise be
// drawn by another process before the server it is meant for listens on it. The locks end with
// the process.
class TPortReservations {
public:
  TPortReservations() = default;
  ~TPortReservations() {
    for (const int fd : fLocks)
      close(fd);
  }
  TPortReservations(const TPortReservations&) = delete;
  TPortReservations& operator=(const TPortReservations&) = delete;

  bool Reserve(std::uint16_t aPort) {
    const std::lock_guard lock(fLock);
    if (fHeld.contains(aPort))
      return false;
    // One folder per user, since one user cannot lock another's files; against ports of other
    // users' processes the bind check in FreePort still stands guard.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillet-ports-" + std::to_string(getuid()));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const int fd =
        open((folder / std::to_string(aPort)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      throw std::runtime_error("cannot reserve a port in " + folder.string());
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return false;
    }
    fHeld.insert(aPort);
    fLocks.push_back(fd);
    return true;
  }

private:
  std::mutex fLock;
  std::set<std::uint16_t> fHeld;
  std::vector<int> fLocks;
};

TPortReservations& Reservations() {
  static TPortReservations reservations;
  return reservations;
}

} // namespace

// Ports are drawn below the kernel's ephemeral range (32768 and up by default): a port that bind(0)
// hands out is an ephemeral one, and any outgoing connection (a NAV call, a test client) may take
// it between this check and the server's listen. A port is handed out once per process and held
// against the other test processes.
std::uint16_t FreePort() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> draw(kFirstPort, kLastPort);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(draw(generator));
    if (!Reservations().Reserve(port))
      continue;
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
