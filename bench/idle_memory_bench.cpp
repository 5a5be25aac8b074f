// Memory after idle connections: quillet's resident size before 2,000 kept connections are
// opened (each fetches the style sheet once and then waits), while they are open, and after they
// have closed and the server has had a quiet moment. The target: after at most 2 MB above before.
// QUILLET_BENCH_BINARY names another quillet executable to measure (an older build, say).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::bench::FreePort;
using quillet::bench::TChild;
using quillet::bench::WaitForPort;

constexpr int kConnections = 2000;
// Longer than the server's pacer round, at which it gives memory back.
constexpr std::chrono::milliseconds kQuiet{2500};
constexpr char kRequest[] = "GET /r/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "User-Agent: Mozilla/5.0 (Linux; Android 10)\r\n\r\n";

// Resident set size of process aPid in KB.
long ResidentKB(pid_t aPid) {
  std::ifstream status("/proc/" + std::to_string(aPid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  throw std::runtime_error("no VmRSS for process " + std::to_string(aPid));
}

// A kept connection that has had one answer; -1 when that failed.
int FetchAndKeep(std::uint16_t aPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) > 0) {
    char buffer[16384];
    // The style sheet is small: its answer is complete once its last bytes, the sheet's end, came.
    for (int reads = 0; reads < 16 && answer.find("\r\n\r\n") == std::string::npos; ++reads) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0)
        break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (answer.compare(0, 15, "HTTP/1.1 200 OK") != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class TServer {
public:
  TServer() {
    const char* other = std::getenv("QUILLET_BENCH_BINARY");
    const fs::path quillet =
        other != nullptr
            ? fs::path(other)
            : fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "quillet";
    fFolder = fs::temp_directory_path() / ("quillet-memory-bench-" + std::to_string(getpid()));
    fs::create_directories(fFolder / "appdata/Fennick/QUILLET");
    fs::create_directories(fFolder / "tmp");
    Port = FreePort();
    std::ofstream(fFolder / "appdata/Fennick/QUILLET/quillet.ini")
        << "[Common]\nPort=" << Port << "\nServername=127.0.0.1\nKeepAlive=1\n"
        << "MaxConnections=" << kConnections + 100
        << "\nMaxConnectionsPerAddress=" << kConnections + 100 << "\n";
    Process = std::make_unique<TChild>(
        quillet, std::vector<std::string>{},
        std::vector<std::string>{"QUILLET_COMMON_APPDATA=" + (fFolder / "appdata").string(),
                                 "TMPDIR=" + (fFolder / "tmp").string()},
        fFolder / "quillet.log");
    if (!WaitForPort(Port))
      throw std::runtime_error("quillet did not start; see " + fFolder.string());
  }
  ~TServer() {
    Process.reset();
    std::error_code error;
    fs::remove_all(fFolder, error);
  }
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  std::uint16_t Port = 0;
  std::unique_ptr<TChild> Process;

private:
  fs::path fFolder;
};

void RaiseOpenFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void BM_MemoryAfterIdleConnections(benchmark::State& aState) {
  RaiseOpenFileLimit();
  TServer server;
  const pid_t pid = server.Process->Pid();
  // Warm: the first answers load what every later one uses.
  for (int i = 0; i < 50; ++i) {
    const int fd = FetchAndKeep(server.Port);
    if (fd >= 0)
      close(fd);
  }
  std::this_thread::sleep_for(kQuiet);
  long before = 0;
  long open = 0;
  long after = 0;
  long failures = 0;
  for (auto _ : aState) {
    before = ResidentKB(pid);
    std::vector<int> connections;
    for (int i = 0; i < kConnections; ++i) {
      const int fd = FetchAndKeep(server.Port);
      if (fd < 0)
        ++failures;
      else
        connections.push_back(fd);
    }
    open = ResidentKB(pid);
    for (int fd : connections)
      close(fd);
    std::this_thread::sleep_for(kQuiet);
    after = ResidentKB(pid);
  }
  aState.counters["rss_before_kb"] = static_cast<double>(before);
  aState.counters["rss_open_kb"] = static_cast<double>(open);
  aState.counters["rss_after_kb"] = static_cast<double>(after);
  // The target: at most 2048.
  aState.counters["kept_kb"] = static_cast<double>(after - before);
  aState.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_MemoryAfterIdleConnections)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
