#include "support/haproxy_process.h"

#include "support/network.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

namespace quillet::test {

HaproxyProcess::HaproxyProcess(const std::vector<std::uint16_t>& aServerPorts) : fPort(FreePort()) {
  // The directives of dist/haproxy.cfg, with the short health-check interval of a test.
  std::string config = "global\n"
                       "  maxconn 2000\n"
                       "defaults\n"
                       "  mode http\n"
                       "  timeout connect 1s\n"
                       "  timeout client 60s\n"
                       "  timeout server 60s\n"
                       "  retries 3\n"
                       "  retry-on conn-failure\n"
                       "  option redispatch 1\n"
                       "frontend terminals\n"
                       "  bind 127.0.0.1:" +
                       std::to_string(fPort) +
                       "\n"
                       "  default_backend quillet\n"
                       "backend quillet\n"
                       "  balance roundrobin\n"
                       "  option httpchk GET /health/\n"
                       "  http-check expect status 200\n"
                       "  default-server check inter 300ms fall 1 rise 2\n";
  for (std::size_t i = 0; i < aServerPorts.size(); ++i)
    config += "  server q" + std::to_string(i + 1) +
              " 127.0.0.1:" + std::to_string(aServerPorts[i]) + "\n";
  const std::filesystem::path file = fDir.Path() / "haproxy.cfg";
  std::ofstream(file) << config;
  fProcess = std::make_unique<ChildProcess>("/usr/sbin/haproxy",
                                            std::vector<std::string>{"-db", "-f", file.string()});
  if (!WaitForPort(fPort))
    throw std::runtime_error("haproxy did not start: " + Log());
}

HaproxyProcess::~HaproxyProcess() {
  if (fProcess && fProcess->Running()) {
    fProcess->Signal(SIGTERM);
    fProcess->Wait();
  }
}

std::string HaproxyProcess::Log() const {
  return fProcess->Stdout() + fProcess->Stderr();
}

} // namespace quillet::test
