/*
 * Binds a Unix datagram socket at a given path and collects the messages sent to it. WaitFor()
 * calls Next() in a loop, and Next() records each message it reads, so Received() also shows those
 * that WaitFor() passed over.
 */
#include "support/notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quillet::test {

TNotifySocket::TNotifySocket(const std::filesystem::path& aPath) : fPath(aPath) {
  fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, aPath.c_str(), sizeof address.sun_path - 1);
  if (fFd < 0 || ::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    if (fFd >= 0) {
      ::close(fFd);
    }
    throw std::runtime_error("cannot bind the notification socket " + aPath.string());
  }
}

TNotifySocket::~TNotifySocket() {
  ::close(fFd);
}

std::optional<std::string> TNotifySocket::Next(std::chrono::milliseconds aTimeout) {
  pollfd readable{fFd, POLLIN, 0};
  if (::poll(&readable, 1, static_cast<int>(aTimeout.count())) != 1) {
    return std::nullopt;
  }
  char buffer[4096];
  // One recv takes one datagram, so messages never run together; an empty datagram gives an empty
  // string, not nothing.
  const ssize_t count = ::recv(fFd, buffer, sizeof buffer, 0);
  if (count < 0) {
    return std::nullopt;
  }
  const std::string message(buffer, static_cast<std::size_t>(count));
  fReceived.push_back(message);
  return message;
}

bool TNotifySocket::WaitFor(const std::string& aFirstLine, std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // Each round waits only for the rest of the time, so other messages cannot extend the
    // time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    const auto message = Next(left);
    // Without a line break find() gives npos and the whole message is compared: "A=1" and
    // "A=1\nB=2" both match "A=1".
    if (message && message->substr(0, message->find('\n')) == aFirstLine) {
      return true;
    }
  }
}

std::string TNotifySocket::Received() const {
  std::string text;
  for (const std::string& message : fReceived) {
    text += "[" + message + "] ";
  }
  return text;
}

} // namespace quillet::test
