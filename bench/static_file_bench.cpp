// Static files of Resources (the style sheet, a 20 KB and a 200 KB file, the manual) from quillet
// and from nginx (one process, sendfile on, access log off) serving the same folder, in the same
// run: requests per second of each, the server CPU time per request and its ratio quillet/nginx,
// at 1, 10 and 50 concurrent clients, each with a new connection per request (as terminals
// fetch files) and with kept connections. The two servers take turns (two rounds each) so that
// both see the same state of the machine. Without nginx installed only quillet is measured.
// QUILLET_BENCH_BINARY names another quillet executable to measure (an older build, say); its
// Resources folder must lie beside it. Both servers serve a copy of that folder with the two
// sized files added, run by a copy of the executable beside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_process.h"
#include "text/ascii.h"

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

constexpr std::chrono::seconds kPhase{1};
constexpr int kRounds = 2;
constexpr std::chrono::seconds kSettle{1};

// The files measured, by their name in Resources; the sized ones are made by the benchmark.
struct TFile {
  const char* Name;
  std::size_t MadeSize; // 0: shipped in Resources
};
constexpr TFile kFiles[] = {{"style.css", 0},
                            {"bench-20k.txt", 20 * 1024},
                            {"bench-200k.txt", 200 * 1024},
                            {"QUILLET-Manual.html", 0}};

std::string RequestFor(const char* aName, bool aKept) {
  return std::string("GET /r/") + aName + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "User-Agent: Mozilla/5.0 (Linux; Android 10)\r\n" +
         (aKept ? "" : "Connection: close\r\n") + "\r\n";
}

int Connect(std::uint16_t aPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client's connection: one request after another, on a new connection each time or on one
// kept as long as the server keeps it.
class TClient {
public:
  TClient(std::uint16_t aPort, std::string aRequest, bool aKept)
      : fPort(aPort), fRequest(std::move(aRequest)), fKept(aKept) {}
  ~TClient() { Drop(); }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  // One request; true when a complete 200 answer came.
  bool Fetch() {
    if (fFd < 0 && (fFd = Connect(fPort)) < 0)
      return false;
    bool ok = send(fFd, fRequest.data(), fRequest.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(fRequest.size()) &&
              ReadAnswer();
    if (!ok || !fKept || fServerCloses)
      Drop();
    return ok;
  }

private:
  // The head, then Content-Length bytes of body.
  bool ReadAnswer() {
    fAnswer.clear();
    std::size_t headEnd = std::string::npos;
    std::size_t total = std::string::npos;
    char buffer[65536];
    while (total == std::string::npos || fAnswer.size() < total) {
      const ssize_t got = recv(fFd, buffer, sizeof buffer, 0);
      if (got <= 0)
        return false;
      fAnswer.append(buffer, static_cast<std::size_t>(got));
      if (headEnd == std::string::npos &&
          (headEnd = fAnswer.find("\r\n\r\n")) != std::string::npos) {
        const std::string head =
            quillet::text::AsciiLowerCopy(std::string_view(fAnswer).substr(0, headEnd));
        const std::size_t length = head.find("content-length:");
        if (length == std::string::npos)
          return false;
        total = headEnd + 4 + std::stoul(head.substr(length + 15));
        fServerCloses = head.find("connection: close") != std::string::npos;
      }
    }
    return fAnswer.compare(0, 15, "HTTP/1.1 200 OK") == 0 && fAnswer.size() == total;
  }

  void Drop() {
    if (fFd >= 0)
      close(fFd);
    fFd = -1;
    fServerCloses = false;
  }

  const std::uint16_t fPort;
  const std::string fRequest;
  const bool fKept;
  int fFd = -1;
  bool fServerCloses = false;
  std::string fAnswer;
};

bool Answers(std::uint16_t aPort) {
  return TClient(aPort, RequestFor("style.css", false), false).Fetch();
}

bool WaitForPort(std::uint16_t aPort) {
  for (int i = 0; i < 200; ++i) {
    if (Answers(aPort))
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
    fFolder = fs::temp_directory_path() / ("quillet-static-bench-" + std::to_string(getpid()));
    const fs::path copy = fFolder / "bin" / "quillet";
    const fs::path resources = copy.parent_path() / "Resources";
    fs::create_directories(resources);
    fs::copy_file(fs::canonical(quillet), copy);
    fs::copy(fs::canonical(quillet).parent_path() / "Resources", resources,
             fs::copy_options::recursive);
    for (const TFile& file : kFiles)
      if (file.MadeSize > 0) {
        std::string content;
        for (std::size_t line = 0; content.size() < file.MadeSize; ++line)
          content += "line " + std::to_string(line) + " of a file of sized text\n";
        content.resize(file.MadeSize);
        std::ofstream(resources / file.Name, std::ios::binary) << content;
      }
    fs::create_directories(fFolder / "appdata/Fennick/QUILLET");
    fs::create_directories(fFolder / "tmp");
    fs::create_directories(fFolder / "nginx");
    QuilletPort = FreePort();
    std::ofstream(fFolder / "appdata/Fennick/QUILLET/quillet.ini")
        << "[Common]\nPort=" << QuilletPort << "\nServername=127.0.0.1\nKeepAlive=1\n";
    Quillet = std::make_unique<TChild>(
        copy, std::vector<std::string>{},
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
void Load(std::uint16_t aPort, const TChild& aServer, const std::string& aRequest, bool aKept,
          int aClients, TLoad& aTotal) {
  std::atomic<long> answers{0};
  std::atomic<long> failures{0};
  const auto cpuBefore = ProcessCpuTime(aServer.Pid());
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + kPhase;
  std::vector<std::thread> clients;
  for (int i = 0; i < aClients; ++i)
    clients.emplace_back([&] {
      TClient client(aPort, aRequest, aKept);
      while (std::chrono::steady_clock::now() < end)
        (client.Fetch() ? answers : failures)++;
    });
  for (auto& client : clients)
    client.join();
  aTotal.Took += std::chrono::steady_clock::now() - start;
  aTotal.Cpu += ProcessCpuTime(aServer.Pid()) - cpuBefore;
  aTotal.Answers += answers;
  aTotal.Failures += failures;
}

// Arguments: the file (index into kFiles), the clients, kept connections (1) or not (0).
void BM_StaticFileAgainstNginx(benchmark::State& aState) {
  TServers& servers = Servers();
  const TFile& file = kFiles[aState.range(0)];
  const int clients = static_cast<int>(aState.range(1));
  const bool kept = aState.range(2) != 0;
  const std::string request = RequestFor(file.Name, kept);
  aState.SetLabel(std::string(file.Name) + (kept ? " kept" : " new"));
  TLoad quillet;
  TLoad nginx;
  // The closed connections of the case before settle first; then the servers take turns, each
  // going first in every other round, so that neither alone pays for the other's leftovers.
  std::this_thread::sleep_for(kSettle);
  for (auto _ : aState)
    for (int round = 0; round < kRounds; ++round) {
      const bool quilletFirst = round % 2 == 0 || !servers.Nginx;
      if (!quilletFirst)
        Load(servers.NginxPort, *servers.Nginx, request, kept, clients, nginx);
      Load(servers.QuilletPort, *servers.Quillet, request, kept, clients, quillet);
      if (quilletFirst && servers.Nginx)
        Load(servers.NginxPort, *servers.Nginx, request, kept, clients, nginx);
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
    // The target: at most 1.3.
    aState.counters["cpu_ratio"] =
        cpuPerRequest(nginx) == 0.0 ? 0.0 : cpuPerRequest(quillet) / cpuPerRequest(nginx);
  }
}
BENCHMARK(BM_StaticFileAgainstNginx)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 10, 50}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
