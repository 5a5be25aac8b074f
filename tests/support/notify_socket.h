#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillet::test {

// The datagram socket systemd listens on for a service's notifications (NOTIFY_SOCKET).
class TNotifySocket {
public:
  explicit TNotifySocket(const std::filesystem::path& aPath);
  ~TNotifySocket();
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  const std::filesystem::path& Path() const { return fPath; }

  // The next message, or nothing when none arrives in time.
  std::optional<std::string> Next(std::chrono::milliseconds aTimeout);

  // Waits for a message whose first line is aFirstLine; false on time-out.
  bool WaitFor(const std::string& aFirstLine,
               std::chrono::milliseconds aTimeout = std::chrono::seconds(20));

  // Every message so far, for failure reports.
  std::string Received() const;

private:
  std::filesystem::path fPath;
  int fFd = -1;
  std::vector<std::string> fReceived;
};

} // namespace quillet::test
