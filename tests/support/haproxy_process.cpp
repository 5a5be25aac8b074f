#include "support/haproxy_process.h"

#include "support/network.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillet::test {

HaproxyProcess::HaproxyProcess(const std::vector<std::uint16_t>& aServerPorts) : fPort(FreePort()) {
  // The directives of dist/haproxy.cfg, with the short health-check interval of a test.
  std::string config = "global\n"
                       "  maxconn 2000\n"
                       "  stats socket " +
                       (fDir.Path() / "admin.sock").string() +
                       " mode 600 level admin\n"
                       "defaults\n"
                       "  mode http\n"
                       "  timeout connect 1s\n"
                       "  timeout client 60s\n"
                       "  timeout server 60s\n"
                       "  retries 3\n"
                       "  retry-on conn-failure\n"
                       "  option redispatch 1\n"
                       "  errorfile 503 " QUILLET_SOURCE_DIR "/dist/haproxy-503.http\n"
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

std::string HaproxyProcess::Command(const std::string& aCommand) const {
  const std::string path = (fDir.Path() / "admin.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path))
    throw std::runtime_error("HAProxy's socket path is too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (socket < 0)
    throw std::runtime_error("no socket for HAProxy's runtime API");
  std::string answer;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string line = aCommand + "\n";
    if (::write(socket, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(socket, buffer, sizeof(buffer))) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(socket);
  return answer;
}

void HaproxyProcess::SetServerState(std::size_t aServer, const std::string& aState) {
  const std::string answer =
      Command("set server quillet/q" + std::to_string(aServer + 1) + " state " + aState);
  if (answer.find_first_not_of("\n") != std::string::npos)
    throw std::runtime_error("HAProxy refused the state " + aState + ": " + answer);
}

bool HaproxyProcess::WaitUntilIdle(std::size_t aServer) {
  // "show stat" is CSV: proxy, server, queued now, queued most, sessions now, ...
  const std::string row = "quillet,q" + std::to_string(aServer + 1) + ",";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream stat(Command("show stat"));
    for (std::string line; std::getline(stat, line);) {
      if (line.rfind(row, 0) != 0)
        continue;
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');)
        fields.push_back(cell);
      if (fields.size() > 4 && fields[2] == "0" && fields[4] == "0")
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string HaproxyProcess::Log() const {
  return fProcess->Stdout() + fProcess->Stderr();
}

} // namespace quillet::test
