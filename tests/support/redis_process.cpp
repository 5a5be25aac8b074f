/*
 * Runs a redis-server child on a port and folder that stay the same for the object's life. The
 * constructor starts it, and Start() returns only when the server has both announced itself ready
 * and accepted a connection. Stop() and a new Start() bring it back with its data.
 */
#include "support/redis_process.h"

#include "support/network.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace quillet::test {

RedisProcess::RedisProcess(std::string aPassword)
    : fPassword(std::move(aPassword)), fPort(FreePort()) {
  Start();
}

RedisProcess::~RedisProcess() {
  Stop();
}

void RedisProcess::Start() {
  // The append-only file, synced on every write, is what carries the data across a restart in the
  // same folder.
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
  // Redis accepts connections while it loads its append-only file and answers every command
  // with LOADING until it is done; it says when it is ready.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fProcess->Stdout().find("Ready to accept connections") == std::string::npos) {
    // Checking the process as well ends the wait at once when the server exits early, instead of
    // after 20 seconds.
    if (!fProcess->Running() || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("redis-server did not start: " + fProcess->Stdout() +
                               fProcess->Stderr());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WaitForPort(fPort))
    throw std::runtime_error("redis-server does not listen: " + fProcess->Stdout() +
                             fProcess->Stderr());
}

// Waits after the signal, so that a following Start() finds the port and the folder released.
void RedisProcess::Stop() {
  if (fProcess && fProcess->Running()) {
    fProcess->Signal(SIGTERM);
    fProcess->Wait();
  }
}

// The password is not part of the URL; a client has to supply it separately.
std::string RedisProcess::URL(int aDatabase) const {
  return "redis://127.0.0.1:" + std::to_string(fPort) + "/" + std::to_string(aDatabase);
}

std::string RedisProcess::Log() const {
  // Standard output comes first and error output after it, so the order is not chronological
  // across the two.
  return fProcess ? fProcess->Stdout() + fProcess->Stderr() : std::string();
}

} // namespace quillet::test
