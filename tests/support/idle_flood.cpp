/*
 * Keeps a fixed set of silent connections open against a local port and replaces the ones it
 * loses. The constructor opens the first set and then starts a thread, which polls the sockets in
 * rounds, closes those that show an event and reconnects a limited number. The slots have no lock:
 * the thread has them to itself from its start until the destructor has joined it. The stop flag
 * and the drop counter are atomic because other threads use them meanwhile.
 */
#include "support/idle_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace quillet::test {

IdleFlood::IdleFlood(const std::vector<std::string>& aAddresses, int aPerAddress,
                     std::uint16_t aPort, int aReopenPerRound)
    : fPort(aPort), fReopenPerRound(aReopenPerRound) {
  // Goes through the addresses once per pass, so a server that fills up early has connections from
  // each address and not just from the first ones.
  for (int i = 0; i < aPerAddress; ++i)
    for (const std::string& address : aAddresses)
      fSlots.push_back({address, Connect(address)});
  fThread = std::thread([this] { Run(); });
}

IdleFlood::~IdleFlood() {
  fStop = true;
  fThread.join();
  for (const TSlot& slot : fSlots)
    if (slot.Fd >= 0)
      ::close(slot.Fd);
}

std::vector<std::string> IdleFlood::LoopbackAddresses(int aCount) {
  std::vector<std::string> addresses;
  for (int i = 0; i < aCount; ++i)
    addresses.push_back("127.0.0." + std::to_string(2 + i));
  addresses.push_back("::1");
  return addresses;
}

int IdleFlood::Connect(const std::string& aAddress) const {
  const bool v6 = aAddress.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return -1;
  int result = -1;
  if (v6) {
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(fPort);
    target.sin6_addr = in6addr_loopback;
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
  } else {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, aAddress.c_str(), &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(fPort);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    // The source port is left at zero, so the system picks a free one for each connection.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0)
      result = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
  }
  // On a non-blocking socket EINPROGRESS means that the connection is still being set up, so it
  // counts as success. A later failure shows up as an event in Run.
  if (result != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void IdleFlood::Run() {
  std::vector<pollfd> polled;
  std::vector<std::size_t> owners;
  while (!fStop) {
    polled.clear();
    owners.clear();
    for (std::size_t i = 0; i < fSlots.size(); ++i)
      if (fSlots[i].Fd >= 0) {
        polled.push_back({fSlots[i].Fd, POLLIN, 0});
        // Empty slots are not polled, so positions in polled and fSlots differ; owners maps one to
        // the other. With slot 1 empty, polled[1] belongs to slot 2.
        owners.push_back(i);
      }
    // A wait of zero just takes the current state; the sleep at the end sets the pace of the
    // rounds.
    if (!polled.empty() && ::poll(polled.data(), polled.size(), 0) > 0)
      for (std::size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents != 0) {
          // Answered (503) or closed: this client's place is gone.
          ::close(polled[i].fd);
          fSlots[owners[i]].Fd = -1;
          ++fDropped;
        }
    int reopened = 0;
    for (TSlot& slot : fSlots)
      if (slot.Fd < 0 && reopened < fReopenPerRound) {
        slot.Fd = Connect(slot.Address);
        // Failed attempts count towards the limit too, and their slots stay at -1 for a later
        // round.
        ++reopened;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace quillet::test
