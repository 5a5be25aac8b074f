// An app step against its floor: nginx as a reverse proxy does the same network work as quillet
// for a step (a terminal's request in, one SOAP call to NAV over a kept connection, the answer
// out) and nothing else. In the same run, terminals step through quillet ("Erfassen" on the
// counting screen of "Versand", no speech) and clients post the same AppRequest envelope, in a
// NAV session of their own, to nginx (one process, access log off, kept upstream connections)
// in front of the same NAV simulator. Each with a new connection per request ("new": quillet
// with "KeepAlive=0", nginx asked to close) and with kept connections ("kept": quillet with
// "KeepAlive=1"), at 1, 10 and 50 clients. The two take turns (two rounds each, each going
// first in every other round) so that both see the same state of the machine.
// Counters: quillet_cpu_us and nginx_cpu_us are each server's processor time per request,
// cpu_ratio quillet's against nginx's (the target: at most 2); p50/p99 of each are the request
// times over all clients, p99_to_p50 their ratio (at 50 clients quillet's should be no worse
// than nginx's). Without nginx installed the benchmark reports an error.
#include "app_system.h"
#include "nav/handheld.h"
#include "nav/ntlm.h"
#include "nav/transport.h"
#include "nav/webservice_url.h"

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace nav = quillet::nav;
using quillet::bench::FreePort;
using quillet::bench::ProcessCpuTime;
using quillet::bench::TAppSystem;
using quillet::bench::TChild;
using quillet::bench::TTerminal;

constexpr std::chrono::seconds kPhase{2};
constexpr int kRounds = 2;
constexpr std::chrono::seconds kSettle{1};
constexpr const char* kUser = "LAGER";
constexpr const char* kPassword = "lager";

std::string FindNginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (access(candidate, X_OK) == 0)
      return candidate;
  return {};
}

// The Handheld service of the system's simulator at another origin (nginx's), or at its own.
std::string HandheldUrl(const TAppSystem& aSystem, const std::string& aOrigin = {}) {
  std::string base = aSystem.NavUrl();
  std::string url = nav::WebserviceURL(nav::dnwsHandheld, base, "Handheld", "CRONUS%20AG");
  if (aOrigin.empty())
    return url;
  return aOrigin + url.substr(url.find('/', url.find("://") + 3));
}

// nginx as a reverse proxy in front of the system's NAV simulator: one process, access log off,
// HTTP/1.1 to the simulator with kept connections.
class TProxy {
public:
  explicit TProxy(const TAppSystem& aSystem) {
    const std::string nginx = FindNginx();
    if (nginx.empty())
      throw std::runtime_error("nginx is not installed");
    fFolder = fs::temp_directory_path() / ("quillet-proxy-bench-" + std::to_string(getpid()));
    fs::create_directories(fFolder);
    fPort = FreePort();
    const std::string prefix = fFolder.string();
    std::ofstream(fFolder / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << prefix << "/nginx.pid;\nerror_log " << prefix << "/error.log;\n"
        << "events { worker_connections 1024; }\n"
        << "http {\n  access_log off;\n  keepalive_requests 1000000;\n"
        << "  client_body_temp_path " << prefix << ";\n  proxy_temp_path " << prefix << ";\n"
        << "  fastcgi_temp_path " << prefix << ";\n  uwsgi_temp_path " << prefix << ";\n"
        << "  scgi_temp_path " << prefix << ";\n"
        << "  upstream nav {\n    server 127.0.0.1:" << aSystem.NavPort() << ";\n"
        << "    keepalive 64;\n    keepalive_requests 1000000;\n  }\n"
        << "  server {\n    listen 127.0.0.1:" << fPort << ";\n"
        << "    location / {\n      proxy_pass http://nav;\n      proxy_http_version 1.1;\n"
        << "      proxy_set_header Connection \"\";\n    }\n  }\n}\n";
    fNginx = std::make_unique<TChild>(
        nginx, std::vector<std::string>{"-p", prefix, "-c", (fFolder / "nginx.conf").string()},
        std::vector<std::string>{}, fFolder / "output.log");
    if (!quillet::bench::WaitForPort(fPort))
      throw std::runtime_error("nginx did not start; see " + prefix);
  }
  ~TProxy() {
    fNginx.reset();
    std::error_code error;
    fs::remove_all(fFolder, error);
  }
  TProxy(const TProxy&) = delete;
  TProxy& operator=(const TProxy&) = delete;

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(fPort); }
  pid_t Pid() const { return fNginx->Pid(); }

private:
  fs::path fFolder;
  std::uint16_t fPort = 0;
  std::unique_ptr<TChild> fNginx;
};

TProxy& Proxy() {
  static TProxy proxy(quillet::bench::System());
  return proxy;
}

// A NAV session of its own, opened at the simulator directly through quillet's NAV client,
// with the counting app open; Envelope is the AppRequest of the counting step in it, as the
// client wrote it for the simulator.
class TNavSession {
public:
  explicit TNavSession(const TAppSystem& aSystem) {
    fEndpoint.URL = HandheldUrl(aSystem);
    fEndpoint.Username = kUser;
    fEndpoint.Password = kPassword;
    fEndpoint.Connections = std::make_shared<nav::TNavConnections>(true);
    nav::Handheld_Port port(Call());
    port.SessionInit(fSessionID);
    nav::Controls screens;
    nav::Audios audios;
    port.AppRequest(fSessionID, "INVZAEHL", {}, screens, audios);
    const nav::Variables step{{"platz", "A-01-01"},
                              {"artikel", "1000"},
                              {"menge", "3"},
                              {"datum", "31.12.2026"},
                              {"ok", ""}};
    port.AppRequest(fSessionID, "INVZAEHL", step, screens, audios);
  }
  // Ends the NAV session.
  void Close() { nav::Handheld_Port(Call()).SessionClose(fSessionID); }
  TNavSession(const TNavSession&) = delete;
  TNavSession& operator=(const TNavSession&) = delete;

  const std::string& Action() const { return fAction; }
  const std::string& Envelope() const { return fEnvelope; }

private:
  nav::TSoapCall Call() {
    return [this](const std::string& aAction, const std::string& aEnvelope) {
      fAction = aAction;
      fEnvelope = aEnvelope;
      return nav::PostSoap(fEndpoint, aAction, aEnvelope);
    };
  }

  nav::TSoapEndpoint fEndpoint;
  std::string fSessionID = "{00000000-0000-0000-0000-000000000000}";
  std::string fAction;
  std::string fEnvelope;
};

std::size_t Discard(char*, std::size_t aSize, std::size_t aCount, void*) {
  return aSize * aCount;
}

// A client of the proxy: posts a session's step envelope with the headers quillet's NAV client
// sends (Basic credentials, as the simulator asks for them), on a new connection each time
// ("Connection: close") or on one kept.
class TProxyClient {
public:
  TProxyClient(const std::string& aUrl, const TNavSession& aSession, bool aKept)
      : fCurl(curl_easy_init(), curl_easy_cleanup), fHeaders(nullptr, curl_slist_free_all) {
    const std::string lines[] = {
        "Content-Type: text/xml; charset=utf-8", "SOAPAction: \"" + aSession.Action() + "\"",
        "Authorization: Basic " + nav::ntlm::Base64Encode(std::string(kUser) + ":" + kPassword),
        "Expect:", aKept ? "" : "Connection: close"};
    for (const std::string& line : lines)
      if (!line.empty())
        fHeaders.reset(curl_slist_append(fHeaders.release(), line.c_str()));
    CURL* curl = fCurl.get();
    curl_easy_setopt(curl, CURLOPT_URL, aUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fHeaders.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, aSession.Envelope().data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(aSession.Envelope().size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  }
  // True when NAV's answer came with status 200.
  bool Post() {
    long status = 0;
    if (curl_easy_perform(fCurl.get()) == CURLE_OK)
      curl_easy_getinfo(fCurl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
  }

private:
  std::unique_ptr<CURL, void (*)(CURL*)> fCurl;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> fHeaders;
};

// What one server did over the phases of a case.
struct TLoad {
  long Answers = 0;
  long Failures = 0;
  std::chrono::duration<double> Took{};
  std::chrono::microseconds Cpu{};
  std::vector<double> RequestMs;
};

// Every client steps one request after another for kPhase, each on its own thread; aStep(i) is
// client i's request, true when it was answered.
void Load(pid_t aServer, std::size_t aClients, const std::function<bool(std::size_t)>& aStep,
          TLoad& aTotal) {
  std::vector<std::vector<double>> times(aClients);
  std::atomic<long> failures{0};
  const auto cpuBefore = ProcessCpuTime(aServer);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + kPhase;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < aClients; ++i)
    threads.emplace_back([&, i] {
      while (std::chrono::steady_clock::now() < end) {
        const auto requestStart = std::chrono::steady_clock::now();
        if (!aStep(i)) {
          ++failures;
          continue;
        }
        times[i].push_back(std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - requestStart)
                               .count());
      }
    });
  for (auto& thread : threads)
    thread.join();
  aTotal.Took += std::chrono::steady_clock::now() - start;
  aTotal.Cpu += ProcessCpuTime(aServer) - cpuBefore;
  aTotal.Failures += failures;
  for (const auto& clientTimes : times) {
    aTotal.Answers += static_cast<long>(clientTimes.size());
    aTotal.RequestMs.insert(aTotal.RequestMs.end(), clientTimes.begin(), clientTimes.end());
  }
}

double Percentile(std::vector<double>& aValues, double aFraction) {
  if (aValues.empty())
    return 0;
  const auto at = static_cast<std::ptrdiff_t>(aFraction * static_cast<double>(aValues.size() - 1));
  std::nth_element(aValues.begin(), aValues.begin() + at, aValues.end());
  return aValues[static_cast<std::size_t>(at)];
}

// Sets the counters of one server; returns its processor time per request.
double Report(benchmark::State& aState, const std::string& aName, TLoad& aLoad) {
  const double cpuPerRequest = aLoad.Answers == 0 ? 0.0
                                                  : static_cast<double>(aLoad.Cpu.count()) /
                                                        static_cast<double>(aLoad.Answers);
  aState.counters[aName + "_per_s"] = static_cast<double>(aLoad.Answers) / aLoad.Took.count();
  aState.counters[aName + "_cpu_us"] = cpuPerRequest;
  const double p50 = Percentile(aLoad.RequestMs, 0.50);
  const double p99 = Percentile(aLoad.RequestMs, 0.99);
  aState.counters[aName + "_p50_ms"] = p50;
  aState.counters[aName + "_p99_ms"] = p99;
  aState.counters[aName + "_p99_to_p50"] = p50 > 0 ? p99 / p50 : 0.0;
  return cpuPerRequest;
}

// Arguments: the clients, kept connections (1) or not (0).
void BM_AppStepAgainstNginx(benchmark::State& aState) {
  const auto clients = static_cast<std::size_t>(aState.range(0));
  const bool kept = aState.range(1) != 0;
  aState.SetLabel(kept ? "kept" : "new");
  TAppSystem& system = kept ? quillet::bench::KeptSystem() : quillet::bench::System();
  std::vector<std::unique_ptr<TTerminal>> terminals;
  std::vector<std::unique_ptr<TNavSession>> sessions;
  std::vector<std::unique_ptr<TProxyClient>> proxyClients;
  try {
    TProxy& proxy = Proxy();
    const std::string proxyUrl = HandheldUrl(quillet::bench::System(), proxy.Origin());
    for (std::size_t i = 0; i < clients; ++i) {
      terminals.push_back(std::make_unique<TTerminal>());
      if (!terminals.back()->LogIn(system, "Versand"))
        throw std::runtime_error("login failed");
      sessions.push_back(std::make_unique<TNavSession>(quillet::bench::System()));
      proxyClients.push_back(std::make_unique<TProxyClient>(proxyUrl, *sessions.back(), kept));
    }
  } catch (const std::exception& error) {
    aState.SkipWithError(error.what());
    return;
  }
  const std::string app = system.Url("/Versand/INVZAEHL/");
  const auto quilletStep = [&](std::size_t i) {
    return terminals[i]->Request(app, quillet::bench::kCountingStep) == 200;
  };
  const auto proxyStep = [&](std::size_t i) { return proxyClients[i]->Post(); };
  TLoad quillet;
  TLoad nginx;
  // The closed connections of the case before settle first.
  std::this_thread::sleep_for(kSettle);
  for (auto _ : aState)
    for (int round = 0; round < kRounds; ++round) {
      const bool quilletFirst = round % 2 == 0;
      if (!quilletFirst)
        Load(Proxy().Pid(), clients, proxyStep, nginx);
      Load(system.QuilletPid(), clients, quilletStep, quillet);
      if (quilletFirst)
        Load(Proxy().Pid(), clients, proxyStep, nginx);
    }
  for (auto& terminal : terminals)
    terminal->Request(system.Url("/Versand/"), "input=0"); // log out: the NAV session ends
  try {
    for (auto& session : sessions)
      session->Close();
  } catch (const std::exception& error) {
    aState.SkipWithError(error.what());
  }
  const double quilletCpu = Report(aState, "quillet", quillet);
  const double nginxCpu = Report(aState, "nginx", nginx);
  aState.counters["failures"] = static_cast<double>(quillet.Failures + nginx.Failures);
  // The target: at most 2.
  aState.counters["cpu_ratio"] = nginxCpu == 0.0 ? 0.0 : quilletCpu / nginxCpu;
}
BENCHMARK(BM_AppStepAgainstNginx)
    ->ArgsProduct({{1, 10, 50}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
