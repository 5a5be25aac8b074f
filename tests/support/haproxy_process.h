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
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  std::string Log() const;

private:
  TempDir fDir;
  std::uint16_t fPort;
  std::unique_ptr<ChildProcess> fProcess;
};

} // namespace quillet::test
