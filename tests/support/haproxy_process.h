#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillet::test {

// HAProxy on a free loopback port in front of servers on loopback ports, configured as a site
// would run several Quillet servers: health check on /health/, a request that could not be sent
// goes to another server, a request that was sent is never sent again.
class HaproxyProcess {
public:
  explicit HaproxyProcess(const std::vector<std::uint16_t>& aServerPorts);
  ~HaproxyProcess();
  HaproxyProcess(const HaproxyProcess&) = delete;
  HaproxyProcess& operator=(const HaproxyProcess&) = delete;

  std::uint16_t Port() const { return fPort; }
  // Over HAProxy's runtime API, as an operator drains a server before stopping it: aState
  // "drain" (no new requests), "ready"; aServer counts from 0.
  void SetServerState(std::size_t aServer, const std::string& aState);
  // Waits until HAProxy has no request open with the server; false after 10 s.
  bool WaitUntilIdle(std::size_t aServer);
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  std::string Log() const;

private:
  // One command on the runtime API; its answer.
  std::string Command(const std::string& aCommand) const;

  TempDir fDir;
  std::uint16_t fPort;
  std::unique_ptr<ChildProcess> fProcess;
};

} // namespace quillet::test
