#include "support/redis_process.h"

#include "support/network.h"

#include <csignal>
#include <stdexcept>

namespace quillet::test {

RedisProcess::RedisProcess(std::string aPassword)
    : fPassword(std::move(aPassword)), fPort(FreePort()) {
  Start();
}

RedisProcess::~RedisProcess() {
  Stop();
}

void RedisProcess::Start() {
  std::vector<std::string> arguments{"--port",        std::to_string(fPort),
                                     "--bind",        "127.0.0.1",
                                     "--dir",         fDir.Path().string(),
                                     "--save",        "",
                                     "--appendonly",  "yes",
                                     "--appendfsync", "always",
                                     "--daemonize",   "no"};
  if (!fPassword.empty()) {
    arguments.push_back("--requirepass");
    arguments.push_back(fPassword);
  }
  fProcess = std::make_unique<ChildProcess>("/usr/bin/redis-server", arguments);
  if (!WaitForPort(fPort))
    throw std::runtime_error("redis-server did not start: " + fProcess->Stdout() +
                             fProcess->Stderr());
}

void RedisProcess::Stop() {
  if (fProcess && fProcess->Running()) {
    fProcess->Signal(SIGTERM);
    fProcess->Wait();
  }
}

std::string RedisProcess::URL(int aDatabase) const {
  return "redis://127.0.0.1:" + std::to_string(fPort) + "/" + std::to_string(aDatabase);
}

std::string RedisProcess::Log() const {
  return fProcess ? fProcess->Stdout() + fProcess->Stderr() : std::string();
}

} // namespace quillet::test
