// NAV 20 ms away: quillet talks to the NAV simulator through a relay in this benchmark that
// holds every piece of data 10 ms in each direction (20 ms round trip), as a NAV server in
// another building would. Measured: one app step (one AppRequest) and one login (the login
// check, SessionInit and the app list: three NAV calls), for HTTP Basic, for Windows
// authentication (NTLM) and for Kerberos with the entered password (a throw-away MIT realm on
// loopback, its KDC near, the simulator as the Kerberos service), with kept connections
// (NAVKeepAlive=1) and one connection per call (NAVKeepAlive=0). Each login starts without
// tickets and ends with a logout (untimed), as at the start of a shift.
//
// Counters per operation: "round_trips" is the time in units of 20 ms; "nav_requests" the HTTP
// requests NAV answered (authentication probes and challenges included), "nav_connections"
// the connections opened to NAV through the relay, "kdc_as" and "kdc_tgs" the AS and TGS
// requests that reached the KDC (from its log; an AS exchange whose first request the KDC
// answers with "pre-authentication required" counts twice).
//
// QUILLET_BENCH_BIN names another folder with quillet and quillet-navsim (an older build, for a
// before/after comparison; its simulator then needs to know the options used here).
// QUILLET_BENCH_NTLM=ntlm has the simulator offer NTLM alone instead of Negotiate and NTLM (a
// client that picks Negotiate cannot log in to the latter without a Kerberos ticket).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_system.h"
#include "bench_process.h"
#include "support/kerberos_realm.h"
#include "support/network.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::bench::TChild;
using quillet::bench::TTerminal;
using quillet::test::KerberosRealm;
// Ports below the kernel's range for outgoing connections, which never take them.
using quillet::test::FreePort;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kOneWay{10};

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
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

bool WaitForPort(std::uint16_t aPort) {
  for (int i = 0; i < 200; ++i) {
    const int fd = Connect(aPort);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One direction of a relayed connection: what is read from aFrom is written to aTo kOneWay
// later, in order. The kernel completes the client's connect to the relay at once; on a real
// link the TCP handshake costs a round trip before the first data, which aSetUp adds.
class TDelayedPipe {
public:
  TDelayedPipe(int aFrom, int aTo, Clock::duration aSetUp = {})
      : fFrom(aFrom), fTo(aTo), fEarliest(Clock::now() + aSetUp) {
    fReader = std::thread([this] { Read(); });
    fWriter = std::thread([this] { Write(); });
  }
  ~TDelayedPipe() {
    fReader.join();
    fWriter.join();
  }

private:
  void Read() {
    char buffer[16384];
    for (;;) {
      const ssize_t got = recv(fFrom, buffer, sizeof buffer, 0);
      std::lock_guard lock(fMutex);
      if (got <= 0) {
        fEnded = true;
        fWake.notify_all();
        return;
      }
      fQueue.push_back({std::max(Clock::now(), fEarliest) + kOneWay,
                        std::string(buffer, static_cast<size_t>(got))});
      fWake.notify_all();
    }
  }
  void Write() {
    std::unique_lock lock(fMutex);
    for (;;) {
      fWake.wait(lock, [this] { return fEnded || !fQueue.empty(); });
      if (fQueue.empty()) {
        shutdown(fTo, SHUT_WR);
        return;
      }
      auto [due, data] = std::move(fQueue.front());
      fQueue.pop_front();
      lock.unlock();
      std::this_thread::sleep_until(due);
      for (std::size_t sent = 0; sent < data.size();) {
        const ssize_t n = send(fTo, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        sent += static_cast<std::size_t>(n);
      }
      lock.lock();
    }
  }

  int fFrom, fTo;
  const Clock::time_point fEarliest;
  std::mutex fMutex;
  std::condition_variable fWake;
  std::deque<std::pair<Clock::time_point, std::string>> fQueue;
  bool fEnded = false;
  std::thread fReader, fWriter;
};

// A TCP relay on a port of its own to aTarget that adds kOneWay each way.
class TRelay {
public:
  explicit TRelay(std::uint16_t aTarget) : fTarget(aTarget) {
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(fListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fListener, 64) != 0)
      throw std::runtime_error("relay cannot listen");
    getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length);
    fPort = ntohs(address.sin_port);
    fAcceptor = std::thread([this] { Accept(); });
  }
  ~TRelay() {
    shutdown(fListener, SHUT_RDWR);
    fAcceptor.join();
    close(fListener);
    std::lock_guard lock(fMutex);
    for (auto& [client, server] : fSockets) {
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
    }
    fPipes.clear();
    for (auto& [client, server] : fSockets) {
      close(client);
      close(server);
    }
  }
  std::uint16_t Port() const { return fPort; }
  int Connections() const { return fCount; }

private:
  void Accept() {
    for (;;) {
      const int client = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        return;
      int yes = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      const int server = Connect(fTarget);
      if (server < 0) {
        close(client);
        continue;
      }
      ++fCount;
      std::lock_guard lock(fMutex);
      fSockets.emplace_back(client, server);
      fPipes.push_back(std::make_unique<TDelayedPipe>(client, server, 2 * kOneWay));
      fPipes.push_back(std::make_unique<TDelayedPipe>(server, client));
    }
  }

  std::uint16_t fTarget;
  std::uint16_t fPort = 0;
  int fListener = -1;
  std::atomic<int> fCount{0};
  std::thread fAcceptor;
  std::mutex fMutex;
  std::vector<std::pair<int, int>> fSockets;
  std::list<std::unique_ptr<TDelayedPipe>> fPipes;
};

fs::path BinFolder() {
  if (const char* folder = std::getenv("QUILLET_BENCH_BIN"))
    return folder;
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
}

std::string FileText(const fs::path& aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Occurrences(const std::string& aText, const std::string& aPart) {
  int count = 0;
  for (auto at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1))
    ++count;
  return count;
}

// What reached NAV and the KDC so far.
struct TTally {
  int NavRequests = 0, NavConnections = 0, KdcAs = 0, KdcTgs = 0;
  TTally operator-(const TTally& aOther) const {
    return {NavRequests - aOther.NavRequests, NavConnections - aOther.NavConnections,
            KdcAs - aOther.KdcAs, KdcTgs - aOther.KdcTgs};
  }
  TTally& operator+=(const TTally& aOther) {
    NavRequests += aOther.NavRequests;
    NavConnections += aOther.NavConnections;
    KdcAs += aOther.KdcAs;
    KdcTgs += aOther.KdcTgs;
    return *this;
  }
};

// quillet in front of the simulator (with the given authentication) behind the relay; for
// "kerberos" a realm with the user LAGER (password "lager") and NAV's service principal.
class TFarNav {
public:
  TFarNav(const std::string& aAuth, bool aKeepAlive) {
    const fs::path bin = BinFolder();
    fFolder = fs::temp_directory_path() / ("quillet-navbench-" + std::to_string(getpid()) + "-" +
                                           aAuth + (aKeepAlive ? "-kept" : "-percall"));
    fs::create_directories(fFolder / "appdata/Fennick/QUILLET");
    fs::create_directories(fFolder / "tmp");
    fs::create_directories(fFolder / "pdf");
    const std::uint16_t navPort = FreePort();
    std::vector<std::string> navArguments{
        "--port",     std::to_string(navPort),
        "--scenario", QUILLET_SOURCE_DIR "/demo/navsim-scenario.json",
        "--pdf-dir",  (fFolder / "pdf").string()};
    std::string common;
    if (aAuth == "kerberos") {
      fRealm = std::make_unique<KerberosRealm>(std::vector<KerberosRealm::Principal>{
          {"LAGER", "lager", {}}, {"HTTP/127.0.0.1", {}, {}}});
      navArguments.insert(navArguments.end(), {"--auth", "negotiate", "--keytab",
                                               fRealm->Keytab({"HTTP/127.0.0.1"}).string()});
      common = "NAVAuthentication=Kerberos\nKerberosRealm=" + std::string(KerberosRealm::kRealm) +
               "\nKerberosKDC=" + fRealm->StartKdc() + "\n";
    } else if (aAuth != "basic") {
      const char* ntlm = std::getenv("QUILLET_BENCH_NTLM");
      navArguments.insert(navArguments.end(), {"--auth", ntlm ? ntlm : aAuth});
    }
    fNav = std::make_unique<TChild>(bin / "quillet-navsim", navArguments,
                                    std::vector<std::string>{}, NavLog());
    if (!WaitForPort(navPort))
      throw std::runtime_error("quillet-navsim did not start; see " + fFolder.string());
    fRelay = std::make_unique<TRelay>(navPort);
    fPort = FreePort();
    std::ofstream(fFolder / "appdata/Fennick/QUILLET/quillet.ini")
        << "[Common]\nPort=" << fPort << "\nServername=127.0.0.1\nEnvironmentCount=1\n"
        << "NAVKeepAlive=" << (aKeepAlive ? 1 : 0) << "\n"
        << common
        << "[Environment1]\nCode=Versand\nNAVWebserviceURI=http://127.0.0.1:" << fRelay->Port()
        << "/DynamicsNAV/WS/\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS%20AG\n"
        << "AudioOnSpeech=0\n";
    fQuillet = std::make_unique<TChild>(
        bin / "quillet", std::vector<std::string>{},
        std::vector<std::string>{"QUILLET_COMMON_APPDATA=" + (fFolder / "appdata").string(),
                                 "TMPDIR=" + (fFolder / "tmp").string()},
        fFolder / "quillet.log");
    if (!WaitForPort(fPort))
      throw std::runtime_error("quillet did not start; see " + fFolder.string());
  }
  ~TFarNav() {
    fQuillet.reset();
    fRelay.reset();
    fNav.reset();
    fRealm.reset();
    std::error_code error;
    fs::remove_all(fFolder, error);
  }

  std::string Url(const std::string& aPath) const {
    return "http://127.0.0.1:" + std::to_string(fPort) + aPath;
  }
  // The simulator logs one line with the status of every request it answers.
  TTally Tally() const {
    TTally tally{Occurrences(FileText(NavLog()), " status="), fRelay->Connections(), 0, 0};
    if (fRealm) {
      const std::string kdcLog = fRealm->KdcLog();
      tally.KdcAs = Occurrences(kdcLog, "AS_REQ");
      tally.KdcTgs = Occurrences(kdcLog, "TGS_REQ");
    }
    return tally;
  }

private:
  fs::path NavLog() const { return fFolder / "navsim.log"; }

  fs::path fFolder;
  std::uint16_t fPort = 0;
  std::unique_ptr<KerberosRealm> fRealm;
  std::unique_ptr<TChild> fNav;
  std::unique_ptr<TRelay> fRelay;
  std::unique_ptr<TChild> fQuillet;
};

void Report(benchmark::State& aState, Clock::duration aTotal, const TTally& aTally) {
  const double operations =
      static_cast<double>(std::max<benchmark::IterationCount>(aState.iterations(), 1));
  aState.counters["round_trips"] = std::chrono::duration<double, std::milli>(aTotal).count() /
                                   operations / (2.0 * kOneWay.count());
  aState.counters["nav_requests"] = aTally.NavRequests / operations;
  aState.counters["nav_connections"] = aTally.NavConnections / operations;
  aState.counters["kdc_as"] = aTally.KdcAs / operations;
  aState.counters["kdc_tgs"] = aTally.KdcTgs / operations;
}

// One step of the inventory app: one AppRequest.
void NavAppStep(benchmark::State& aState, const std::string& aAuth, bool aKeepAlive) {
  TFarNav system(aAuth, aKeepAlive);
  TTerminal terminal;
  const std::string home = system.Url("/Versand/");
  const std::string app = home + "INVZAEHL/";
  terminal.Request(home);
  if (terminal.Request(home, "user=LAGER&password=lager&login=") != 302 ||
      terminal.Request(app) != 200) {
    aState.SkipWithError("login failed");
    return;
  }
  Clock::duration total{};
  const TTally before = system.Tally();
  for (auto _ : aState) {
    const auto started = Clock::now();
    // "Erfassen" on the counting screen: NAV answers with the same screen and a message.
    if (terminal.Request(app, "platz=A-01-01&artikel=1000&menge=3&datum=31.12.2026&ok=") != 200) {
      aState.SkipWithError("step failed");
      return;
    }
    total += Clock::now() - started;
  }
  Report(aState, total, system.Tally() - before);
}

// A login: the login check, SessionInit and the app list after the redirect; then a logout
// (not timed), so that each login starts without a session or tickets.
void NavLogin(benchmark::State& aState, const std::string& aAuth, bool aKeepAlive) {
  TFarNav system(aAuth, aKeepAlive);
  const std::string home = system.Url("/Versand/");
  const auto logInAndOut = [&](TTerminal& aTerminal, Clock::duration& aTook, TTally& aTally) {
    aTerminal.Request(home);
    const TTally before = system.Tally();
    const auto started = Clock::now();
    const bool done = aTerminal.Request(home, "user=LAGER&password=lager&login=") == 302 &&
                      aTerminal.Request(home + "?after-login") == 200;
    aTook += Clock::now() - started;
    aTally += system.Tally() - before;
    return done && aTerminal.Request(home, "input=0") == 302;
  };
  {
    TTerminal first; // the first login also learns the scheme
    Clock::duration ignored{};
    TTally none;
    logInAndOut(first, ignored, none);
  }
  Clock::duration total{};
  TTally tally;
  for (auto _ : aState) {
    TTerminal terminal;
    if (!logInAndOut(terminal, total, tally)) {
      aState.SkipWithError("login failed");
      return;
    }
  }
  Report(aState, total, tally);
}

BENCHMARK_CAPTURE(NavAppStep, Basic_kept, "basic", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavAppStep, NTLM_kept, "negotiate-ntlm", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavAppStep, Kerberos_kept, "kerberos", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavAppStep, Basic_percall, "basic", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavAppStep, NTLM_percall, "negotiate-ntlm", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavAppStep, Kerberos_percall, "kerberos", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavLogin, Basic_kept, "basic", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavLogin, NTLM_kept, "negotiate-ntlm", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavLogin, Kerberos_kept, "kerberos", true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavLogin, Basic_percall, "basic", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavLogin, NTLM_percall, "negotiate-ntlm", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(NavLogin, Kerberos_percall, "kerberos", false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
