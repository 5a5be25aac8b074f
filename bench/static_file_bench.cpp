// A static file of Resources ("/r/style.css") with a new connection per request, as terminals
// fetch it, from quillet and from nginx (one process, access log off) serving the same file, in
// the same run: requests per second of each, the ratio quillet/nginx, and the server CPU time
// per request, at 1, 10 and 50 concurrent clients. The two servers take turns (two rounds of two
// seconds each) so that both see the same state of the machine. Without nginx installed only
// quillet is measured. QUILLET_BENCH_BINARY names another quillet executable to measure (an
// older build, say); its Resources folder must lie beside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_process.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::bench::FreePort;
using quillet::bench::ProcessCpuTime;
using quillet::bench::TChild;

constexpr char kRequest[] = "GET /r/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "User-Agent: Mozilla/5.0 (Linux; Android 10)\r\n"
                            "Connection: close\r\n\r\n";
constexpr std::chrono::seconds kPhase{2};
constexpr int kRounds = 2;

// One request on a new connection; true when a complete 200 answer came.
bool Fetch(std::uint16_t aPort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) > 0) {
    char buffer[16384];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      if (answer.size() < 16)
        answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return answer.compare(0, 15, "HTTP/1.1 200 OK") == 0;
}

bool WaitForPort(std::uint16_t aPort) {
  for (int i = 0; i < 200; ++i) {
    if (Fetch(aPort))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string FindNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (access(candidate, X_OK) == 0)
      return candidate;
  return {};
}

class TServers {
public:
  TServers() {
    const char* other = std::getenv("QUILLET_BENCH_BINARY");
    const fs::path quillet =
        other != nullptr
            ? fs::path(other)
            : fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "quillet";
    const fs::path resources = fs::canonical(quillet).parent_path() / "Resources";
    fFolder = fs::temp_directory_path() / ("quillet-static-bench-" + std::to_string(getpid()));
    fs::create_directories(fFolder / "appdata/Fennick/QUILLET");
    fs::create_directories(fFolder / "tmp");
    fs::create_directories(fFolder / "nginx");
    QuilletPort = FreePort();
    std::ofstream(fFolder / "appdata/Fennick/QUILLET/quillet.ini")
        << "[Common]\nPort=" << QuilletPort << "\nServername=127.0.0.1\n";
    Quillet = std::make_unique<TChild>(
        quillet, std::vector<std::string>{},
        std::vector<std::string>{"QUILLET_COMMON_APPDATA=" + (fFolder / "appdata").string(),
                                 "TMPDIR=" + (fFolder / "tmp").string()},
        fFolder / "quillet.log");
    if (!WaitForPort(QuilletPort))
      throw std::runtime_error("quillet did not start; see " + fFolder.string());

    const std::string nginx = FindNginx();
    if (nginx.empty())
      return;
    NginxPort = FreePort();
    const fs::path prefix = fFolder / "nginx";
    std::ofstream(prefix / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << (prefix / "nginx.pid").string() << ";\n"
        << "error_log " << (prefix / "error.log").string() << ";\n"
        << "events { worker_connections 1024; }\n"
        << "http {\n  access_log off;\n  sendfile on;\n"
        << "  client_body_temp_path " << prefix.string() << ";\n"
        << "  proxy_temp_path " << prefix.string() << ";\n"
        << "  fastcgi_temp_path " << prefix.string() << ";\n"
        << "  uwsgi_temp_path " << prefix.string() << ";\n"
        << "  scgi_temp_path " << prefix.string() << ";\n"
        << "  server {\n    listen 127.0.0.1:" << NginxPort << ";\n"
        << "    location /r/ { alias " << resources.string() << "/; }\n  }\n}\n";
    Nginx = std::make_unique<TChild>(
        nginx,
        std::vector<std::string>{"-p", prefix.string(), "-c", (prefix / "nginx.conf").string()},
        std::vector<std::string>{}, prefix / "output.log");
    if (!WaitForPort(NginxPort))
      throw std::runtime_error("nginx did not start; see " + prefix.string());
  }
  ~TServers() {
    Quillet.reset();
    Nginx.reset();
    std::error_code error;
    fs::remove_all(fFolder, error);
  }
  TServers(const TServers&) = delete;
  TServers& operator=(const TServers&) = delete;

  std::uint16_t QuilletPort = 0;
  std::uint16_t NginxPort = 0;
  std::unique_ptr<TChild> Quillet;
  std::unique_ptr<TChild> Nginx;

private:
  fs::path fFolder;
};

TServers& Servers() {
  static TServers servers;
  return servers;
}

struct TLoad {
  long Answers = 0;
  long Failures = 0;
  std::chrono::duration<double> Took{};
  std::chrono::microseconds Cpu{};
};

// aClients clients fetch the file one request after another for kPhase.
void Load(std::uint16_t aPort, const TChild& aServer, int aClients, TLoad& aTotal) {
  std::atomic<long> answers{0};
  std::atomic<long> failures{0};
  const auto cpuBefore = ProcessCpuTime(aServer.Pid());
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + kPhase;
  std::vector<std::thread> clients;
  for (int i = 0; i < aClients; ++i)
    clients.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end)
        (Fetch(aPort) ? answers : failures)++;
    });
  for (auto& client : clients)
    client.join();
  aTotal.Took += std::chrono::steady_clock::now() - start;
  aTotal.Cpu += ProcessCpuTime(aServer.Pid()) - cpuBefore;
  aTotal.Answers += answers;
  aTotal.Failures += failures;
}

void BM_StaticFileAgainstNginx(benchmark::State& aState) {
  TServers& servers = Servers();
  const int clients = static_cast<int>(aState.range(0));
  TLoad quillet;
  TLoad nginx;
  for (auto _ : aState)
    for (int round = 0; round < kRounds; ++round) {
      Load(servers.QuilletPort, *servers.Quillet, clients, quillet);
      if (servers.Nginx)
        Load(servers.NginxPort, *servers.Nginx, clients, nginx);
    }
  auto perSecond = [](const TLoad& aLoad) { return aLoad.Answers / aLoad.Took.count(); };
  auto cpuPerRequest = [](const TLoad& aLoad) {
    return aLoad.Answers == 0
               ? 0.0
               : static_cast<double>(aLoad.Cpu.count()) / static_cast<double>(aLoad.Answers);
  };
  aState.counters["quillet_per_s"] = perSecond(quillet);
  aState.counters["quillet_cpu_us"] = cpuPerRequest(quillet);
  aState.counters["failures"] = static_cast<double>(quillet.Failures + nginx.Failures);
  if (servers.Nginx) {
    aState.counters["nginx_per_s"] = perSecond(nginx);
    aState.counters["nginx_cpu_us"] = cpuPerRequest(nginx);
    aState.counters["ratio"] = perSecond(quillet) / perSecond(nginx);
  }
}
BENCHMARK(BM_StaticFileAgainstNginx)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
