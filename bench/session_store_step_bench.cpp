// One app step at 50 terminals with the sessions in Redis against the session file, in one run:
// two quillet processes side by side in front of one NAV simulator, one with the session file
// (the default), one with SessionStore=redis://... on a redis-server of its own. Every terminal
// thread steps on both in turn, so both see the same load at the same moments. Each step posts
// the page's token, as a terminal does, so the Redis side runs its full path (lock and read,
// sent mark, write back and release).
// Counters: p50_file_ms, p99_file_ms, p50_redis_ms, p99_redis_ms over all terminals' steps,
// p50_redis_minus_file_ms (target: at most 0.5), and redis_round_trips_per_step from the
// server's /metrics/ (target: at most 3) with the mean time of one (redis_round_trip_us, as the
// server measures it: waiting for a connection of its pool included); file_cpu_us,
// redis_side_cpu_us and redis_server_cpu_us are the processor time per step of the two servers and
// of redis-server.
#include <unistd.h>

#include "bench_process.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillet::bench::FreePort;
using quillet::bench::TChild;
using quillet::bench::WaitForPort;

class TStores {
public:
  TStores() {
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    fFolder = fs::temp_directory_path() / ("quillet-bench-stores-" + std::to_string(getpid()));
    fs::create_directories(fFolder / "redis");
    fs::create_directories(fFolder / "pdf");
    const std::uint16_t redisPort = FreePort();
    const std::uint16_t navPort = FreePort();
    fRedis = std::make_unique<TChild>("/usr/bin/redis-server",
                                      std::vector<std::string>{"--port", std::to_string(redisPort),
                                                               "--bind", "127.0.0.1", "--dir",
                                                               (fFolder / "redis").string(),
                                                               "--save", "", "--appendonly", "no"},
                                      std::vector<std::string>{}, fFolder / "redis.log");
    fNav = std::make_unique<TChild>(
        bin / "quillet-navsim",
        std::vector<std::string>{"--port", std::to_string(navPort), "--scenario",
                                 QUILLET_SOURCE_DIR "/demo/navsim-scenario.json", "--pdf-dir",
                                 (fFolder / "pdf").string()},
        std::vector<std::string>{}, fFolder / "navsim.log");
    const std::string nav = "http://127.0.0.1:" + std::to_string(navPort) + "/DynamicsNAV/WS/";
    fFilePort = Start(bin, "file", "", nav, fFileServer);
    fRedisPort =
        Start(bin, "redis", "SessionStore=redis://127.0.0.1:" + std::to_string(redisPort) + "/0\n",
              nav, fRedisServer);
    if (!WaitForPort(redisPort) || !WaitForPort(navPort) || !WaitForPort(fFilePort) ||
        !WaitForPort(fRedisPort))
      throw std::runtime_error("a process did not start; see " + fFolder.string());
  }
  ~TStores() {
    fFileServer.reset();
    fRedisServer.reset();
    fNav.reset();
    fRedis.reset();
    std::error_code error;
    fs::remove_all(fFolder, error);
  }

  std::string FileUrl(const std::string& aPath) const { return Url(fFilePort, aPath); }
  std::string RedisUrl(const std::string& aPath) const { return Url(fRedisPort, aPath); }
  // The processor time so far of the server with the session file, the one with Redis, and
  // redis-server.
  std::vector<double> CpuMicroseconds() const {
    std::vector<double> times;
    for (const TChild* child : {fFileServer.get(), fRedisServer.get(), fRedis.get()})
      times.push_back(static_cast<double>(quillet::bench::ProcessCpuTime(child->Pid()).count()));
    return times;
  }

private:
  static std::string Url(std::uint16_t aPort, const std::string& aPath) {
    return "http://127.0.0.1:" + std::to_string(aPort) + aPath;
  }

  std::uint16_t Start(const fs::path& aBin, const std::string& aName, const std::string& aCommon,
                      const std::string& aNav, std::unique_ptr<TChild>& aChild) {
    const fs::path folder = fFolder / aName;
    fs::create_directories(folder / "appdata/Fennick/QUILLET");
    fs::create_directories(folder / "tmp");
    const std::uint16_t port = FreePort();
    std::ofstream(folder / "appdata/Fennick/QUILLET/quillet.ini")
        << "[Common]\nPort=" << port << "\nServername=127.0.0.1\nEnvironmentCount=1\n"
        << aCommon << "[Environment1]\nCode=Versand\nNAVWebserviceURI=" << aNav
        << "\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS%20AG\nAudioOnSpeech=0\n";
    aChild = std::make_unique<TChild>(
        aBin / "quillet", std::vector<std::string>{},
        std::vector<std::string>{"QUILLET_COMMON_APPDATA=" + (folder / "appdata").string(),
                                 "TMPDIR=" + (folder / "tmp").string()},
        folder / "quillet.log");
    return port;
  }

  fs::path fFolder;
  std::uint16_t fFilePort = 0;
  std::uint16_t fRedisPort = 0;
  std::unique_ptr<TChild> fRedis;
  std::unique_ptr<TChild> fNav;
  std::unique_ptr<TChild> fFileServer;
  std::unique_ptr<TChild> fRedisServer;
};

TStores& Stores() {
  static TStores stores;
  return stores;
}

std::size_t Keep(char* aData, std::size_t aSize, std::size_t aCount, void* aBody) {
  static_cast<std::string*>(aBody)->append(aData, aSize * aCount);
  return aSize * aCount;
}

// One terminal on one server: keeps its cookie and the token of its last page.
class TTerminal {
public:
  TTerminal() : fCurl(curl_easy_init(), curl_easy_cleanup) {
    curl_easy_setopt(fCurl.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(fCurl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(fCurl.get(), CURLOPT_WRITEFUNCTION, Keep);
    curl_easy_setopt(fCurl.get(), CURLOPT_WRITEDATA, &fBody);
    curl_easy_setopt(fCurl.get(), CURLOPT_TIMEOUT, 30L);
  }
  // The status, or 0 when no answer came; aForm gets the last page's token added.
  long Request(const std::string& aUrl, const std::string* aForm = nullptr) {
    std::string form;
    curl_easy_setopt(fCurl.get(), CURLOPT_URL, aUrl.c_str());
    if (aForm) {
      form = *aForm + "&system-page-token=" + fToken;
      curl_easy_setopt(fCurl.get(), CURLOPT_POSTFIELDS, form.c_str());
    } else {
      curl_easy_setopt(fCurl.get(), CURLOPT_HTTPGET, 1L);
    }
    fBody.clear();
    long status = 0;
    if (curl_easy_perform(fCurl.get()) == CURLE_OK)
      curl_easy_getinfo(fCurl.get(), CURLINFO_RESPONSE_CODE, &status);
    static const std::regex token(R"re(name="system-page-token" value="([0-9A-F]{32})")re");
    std::smatch match;
    if (status == 200 && std::regex_search(fBody, match, token))
      fToken = match[1].str();
    return status;
  }

private:
  std::unique_ptr<CURL, void (*)(CURL*)> fCurl;
  std::string fBody;
  std::string fToken;
};

// The counter of the server's /metrics/, or -1.
double Metric(const std::string& aUrl, const std::string& aName) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  const auto at = body.find("\n" + aName + " ");
  return ok && at != std::string::npos ? std::stod(body.substr(at + aName.size() + 2)) : -1;
}

struct TRun {
  std::mutex Lock;
  std::vector<double> File;
  std::vector<double> Redis;
  int Finished = 0;
  std::atomic<long> Steps{0};
  double RoundTripsBefore = 0;
  double RedisSecondsBefore = 0;
  std::vector<double> CpuBefore;
};

TRun& Run() {
  static TRun run;
  return run;
}

double Percentile(std::vector<double>& aValues, double aFraction) {
  const auto at = static_cast<std::ptrdiff_t>(aFraction * static_cast<double>(aValues.size() - 1));
  std::nth_element(aValues.begin(), aValues.begin() + at, aValues.end());
  return aValues[static_cast<std::size_t>(at)];
}

bool LogIn(TTerminal& aTerminal, const std::string& aHome, const std::string& aApp) {
  const std::string login = "user=LAGER&password=lager&login=";
  return aTerminal.Request(aHome) == 200 && aTerminal.Request(aHome, &login) == 302 &&
         aTerminal.Request(aApp) == 200;
}

// aState.range(0): milliseconds each terminal waits between its steps on average (0: none, a
// stress far beyond a warehouse; a scanning user needs seconds per step). Each pause is drawn
// between half and one and a half times that, so that the terminals do not step in lockstep, as
// independent users do not: with equal pauses all of them would post in the same instant after
// every pause.
void BM_StepRedisAgainstSessionFile(benchmark::State& aState) {
  const auto think = std::chrono::milliseconds(aState.range(0));
  std::minstd_rand random(static_cast<unsigned>(aState.thread_index()) + 1);
  std::uniform_int_distribution<long> pause(think.count() / 2, think.count() * 3 / 2);
  const TStores& stores = Stores();
  TTerminal onFile;
  TTerminal onRedis;
  const std::string fileApp = stores.FileUrl("/Versand/INVZAEHL/");
  const std::string redisApp = stores.RedisUrl("/Versand/INVZAEHL/");
  TRun& run = Run();
  if (!LogIn(onFile, stores.FileUrl("/Versand/"), fileApp) ||
      !LogIn(onRedis, stores.RedisUrl("/Versand/"), redisApp)) {
    aState.SkipWithError("login failed");
    return;
  }
  if (aState.thread_index() == 0) {
    run.RoundTripsBefore = Metric(stores.RedisUrl("/metrics/"), "quillet_redis_round_trips_total");
    run.RedisSecondsBefore =
        Metric(stores.RedisUrl("/metrics/"), "quillet_redis_latency_seconds_total");
    run.CpuBefore = stores.CpuMicroseconds();
  }
  const std::string form = "platz=A-01-01&artikel=1000&menge=3&datum=31.12.2026&ok=";
  std::vector<double> file;
  std::vector<double> redis;
  for (auto _ : aState) {
    for (int side = 0; side < 2; ++side) {
      TTerminal& terminal = side == 0 ? onFile : onRedis;
      const auto start = std::chrono::steady_clock::now();
      if (terminal.Request(side == 0 ? fileApp : redisApp, &form) != 200) {
        aState.SkipWithError("step failed");
        return;
      }
      (side == 0 ? file : redis)
          .push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
    }
    ++run.Steps;
    if (think.count() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
  }
  std::lock_guard lock(run.Lock);
  run.File.insert(run.File.end(), file.begin(), file.end());
  run.Redis.insert(run.Redis.end(), redis.begin(), redis.end());
  if (++run.Finished == aState.threads()) {
    const double after = Metric(stores.RedisUrl("/metrics/"), "quillet_redis_round_trips_total");
    const double secondsAfter =
        Metric(stores.RedisUrl("/metrics/"), "quillet_redis_latency_seconds_total");
    if (!run.File.empty() && !run.Redis.empty()) {
      const double p50File = Percentile(run.File, 0.5);
      const double p50Redis = Percentile(run.Redis, 0.5);
      aState.counters["p50_file_ms"] = p50File;
      aState.counters["p99_file_ms"] = Percentile(run.File, 0.99);
      aState.counters["p50_redis_ms"] = p50Redis;
      aState.counters["p99_redis_ms"] = Percentile(run.Redis, 0.99);
      aState.counters["p50_redis_minus_file_ms"] = p50Redis - p50File;
      const std::vector<double> cpu = stores.CpuMicroseconds();
      const auto steps = static_cast<double>(run.Steps.load());
      if (steps > 0 && run.CpuBefore.size() == cpu.size()) {
        aState.counters["file_cpu_us"] = (cpu[0] - run.CpuBefore[0]) / steps;
        aState.counters["redis_side_cpu_us"] = (cpu[1] - run.CpuBefore[1]) / steps;
        aState.counters["redis_server_cpu_us"] = (cpu[2] - run.CpuBefore[2]) / steps;
      }
      if (after >= 0 && run.Steps > 0)
        aState.counters["redis_round_trips_per_step"] =
            (after - run.RoundTripsBefore) / static_cast<double>(run.Steps.load());
      if (after > run.RoundTripsBefore && secondsAfter >= 0)
        aState.counters["redis_round_trip_us"] =
            (secondsAfter - run.RedisSecondsBefore) * 1e6 / (after - run.RoundTripsBefore);
    }
    run.File.clear();
    run.Redis.clear();
    run.Finished = 0;
    run.Steps = 0;
  }
}

} // namespace

BENCHMARK(BM_StepRedisAgainstSessionFile)->Arg(0)->Threads(1)->Iterations(200)->UseRealTime();
BENCHMARK(BM_StepRedisAgainstSessionFile)->Arg(0)->Threads(50)->Iterations(40)->UseRealTime();
BENCHMARK(BM_StepRedisAgainstSessionFile)->Arg(50)->Threads(50)->Iterations(40)->UseRealTime();
