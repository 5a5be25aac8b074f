#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillet::test {

// redis-server on a free loopback port, in a folder of its own; what it stores survives Stop and
// Start (append-only file, written at every change).
class RedisProcess {
public:
  // aPassword: the password Redis AUTH asks for (empty: none).
  explicit RedisProcess(std::string aPassword = {});
  ~RedisProcess();
  RedisProcess(const RedisProcess&) = delete;
  RedisProcess& operator=(const RedisProcess&) = delete;

  // Starts it (again) and waits until it accepts connections.
  void Start();
  // Ends it with SIGTERM and waits for its end.
  void Stop();

  std::uint16_t Port() const { return fPort; }
  pid_t Pid() const { return fProcess->Pid(); }
  // "redis://127.0.0.1:<port>/<aDatabase>"
  std::string URL(int aDatabase = 0) const;
  std::string Log() const;

private:
  TempDir fDir;
  std::string fPassword;
  std::uint16_t fPort;
  std::unique_ptr<ChildProcess> fProcess;
};

} // namespace quillet::test
