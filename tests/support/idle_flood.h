#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test {

// Clients at several loopback addresses that hold connections to a port open without sending a
// byte, as an attacker that fills a server's connection cap does: each address keeps aPerAddress
// connections, and one that the server closes (or answers) is opened again, at most
// aReopenPerRound every 50 ms so that the machine stays usable. IPv4 addresses connect to
// 127.0.0.1, "::1" to [::1]. Everything is closed when the object goes.
class IdleFlood {
public:
  IdleFlood(const std::vector<std::string>& aAddresses, int aPerAddress, std::uint16_t aPort,
            int aReopenPerRound = 25);
  ~IdleFlood();
  IdleFlood(const IdleFlood&) = delete;
  IdleFlood& operator=(const IdleFlood&) = delete;

  // Connections the server closed or answered so far (each opened again).
  int Dropped() const { return fDropped; }
  // "127.0.0.2" ... for aCount IPv4 addresses from 127.0.0.2 on, then "::1".
  static std::vector<std::string> LoopbackAddresses(int aCount);

private:
  struct TSlot {
    std::string Address;
    int Fd = -1;
  };

  // A new connection from aAddress; -1 when the socket cannot be made.
  int Connect(const std::string& aAddress) const;
  void Run();

  std::uint16_t fPort;
  int fReopenPerRound;
  std::vector<TSlot> fSlots;
  std::atomic<bool> fStop{false};
  std::atomic<int> fDropped{0};
  std::thread fThread;
};

} // namespace quillet::test
