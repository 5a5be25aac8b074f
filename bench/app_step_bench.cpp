// One app step end to end: a terminal posts a screen to quillet, quillet asks the NAV simulator
// (no latency) and answers with the next page. One terminal, and 50 terminals at once, each with
// its own login; in an environment without speech ("Versand") and one that speaks every screen
// ("Lager", the spoken text comes from the speech cache after the first page). The real binaries
// run as child processes (app_system.h). The "WhileScraped"
// variants read /metrics/ and /admin/ every second beside the terminals (a monitoring system
// reads every 15 s or so, the overview renews itself every 10 s): counting and reading must
// cost the terminals nothing they notice. "KeptTerminalConnection" runs the step against a
// quillet of its own with "KeepAlive=1", so the terminals keep their connections.
// Counters: quillet_cpu_us and navsim_cpu_us are each process's processor time per step while
// the terminals step, cpu_ratio quillet's against the simulator's (its anchor in the same run);
// p50_ms and p99_ms are the step times over all terminals, p99_to_p50 their ratio.
// BM_NavCallAlone is the NAV half of a step on its own: this process makes the same AppRequest
// as quillet does for the step, through quillet's own NAV client with kept connections, so
// client_cpu_us (this process) and navsim_cpu_us are the two ends of one and the same call.
#include "app_system.h"
#include "nav/connections.h"
#include "nav/dynamicsnav.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using quillet::bench::KeptSystem;
using quillet::bench::System;
using quillet::bench::TTerminal;
using TSystem = quillet::bench::TAppSystem;

// The processor time a process has used so far (user and system), in microseconds.
double ProcessCpuMicroseconds(pid_t aPid) {
  return static_cast<double>(quillet::bench::ProcessCpuTime(aPid).count());
}

// What the terminals of one run share: the steps done by all of them, and every step's time.
struct TRunRecord {
  std::atomic<long> Steps{0};
  std::mutex Lock;
  std::vector<double> StepMs; // guarded by Lock
  int Finished = 0;           // guarded by Lock
};

TRunRecord& RunRecord() {
  static TRunRecord record;
  return record;
}

// Measured by the first thread of a run: the processor time of a process and of the NAV
// simulator while all threads step, against the steps all of them did meanwhile. aName names
// the process's counter ("quillet_cpu_us").
class TCpuMeter {
public:
  TCpuMeter(const benchmark::State& aState, std::string aName, pid_t aPid, pid_t aNavPid)
      : fMeasures(aState.thread_index() == 0), fName(std::move(aName)), fPid(aPid),
        fNavPid(aNavPid) {}

  // At the first step, once every thread has reached the loop.
  void Start() {
    if (!fMeasures || fStarted)
      return;
    fStarted = true;
    fCpu = ProcessCpuMicroseconds(fPid);
    fNavCpu = ProcessCpuMicroseconds(fNavPid);
    fSteps = RunRecord().Steps.load();
  }

  void Report(benchmark::State& aState) const {
    if (!fStarted)
      return;
    const auto steps = static_cast<double>(RunRecord().Steps.load() - fSteps);
    const double cpu = ProcessCpuMicroseconds(fPid) - fCpu;
    const double navCpu = ProcessCpuMicroseconds(fNavPid) - fNavCpu;
    if (steps > 0 && navCpu > 0) {
      aState.counters[fName] = cpu / steps;
      aState.counters["navsim_cpu_us"] = navCpu / steps;
      aState.counters["cpu_ratio"] = cpu / navCpu;
    }
  }

private:
  const bool fMeasures;
  const std::string fName;
  const pid_t fPid;
  const pid_t fNavPid;
  bool fStarted = false;
  double fCpu = 0;
  double fNavCpu = 0;
  long fSteps = 0;
};

double Percentile(std::vector<double>& aValues, double aFraction) {
  const auto at = static_cast<std::ptrdiff_t>(aFraction * static_cast<double>(aValues.size() - 1));
  std::nth_element(aValues.begin(), aValues.begin() + at, aValues.end());
  return aValues[static_cast<std::size_t>(at)];
}

// Adds one terminal's step times to the run's; the last terminal to finish reports the
// percentiles of all steps and clears the record for the next run.
void FinishRun(benchmark::State& aState, const std::vector<double>& aStepMs) {
  TRunRecord& record = RunRecord();
  std::lock_guard lock(record.Lock);
  record.StepMs.insert(record.StepMs.end(), aStepMs.begin(), aStepMs.end());
  if (++record.Finished == aState.threads()) {
    if (!record.StepMs.empty()) {
      const double p50 = Percentile(record.StepMs, 0.50);
      const double p99 = Percentile(record.StepMs, 0.99);
      aState.counters["p50_ms"] = p50;
      aState.counters["p99_ms"] = p99;
      aState.counters["p99_to_p50"] = p99 / p50;
    }
    record.StepMs.clear();
    record.Finished = 0;
    record.Steps = 0;
  }
}

// Reads the metrics and the administrator's overview in a loop until it is destroyed.
class TScraper {
public:
  explicit TScraper(const TSystem& aSystem)
      : fThread([this, metrics = aSystem.Url("/metrics/"), admin = aSystem.Url("/admin/")] {
          TTerminal reader;
          while (!fStop) {
            reader.Request(metrics);
            reader.Request(admin);
            ++fScrapes;
            for (int i = 0; i < 10 && !fStop; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~TScraper() {
    fStop = true;
    fThread.join();
  }
  TScraper(const TScraper&) = delete;
  TScraper& operator=(const TScraper&) = delete;
  long Scrapes() const { return fScrapes; }

private:
  std::atomic<bool> fStop{false};
  std::atomic<long> fScrapes{0};
  std::thread fThread;
};

void AppStep(benchmark::State& aState, const std::string& aCode, bool aScraped = false,
             const TSystem& aSystem = System()) {
  TTerminal terminal;
  const std::string home = aSystem.Url("/" + aCode + "/");
  const std::string app = home + "INVZAEHL/";
  if (!terminal.LogIn(aSystem, aCode)) {
    aState.SkipWithError("login failed");
    FinishRun(aState, {});
    return;
  }
  // One reader for all terminals of a run.
  std::unique_ptr<TScraper> scraper =
      aScraped && aState.thread_index() == 0 ? std::make_unique<TScraper>(aSystem) : nullptr;
  TRunRecord& record = RunRecord();
  std::vector<double> stepMs;
  stepMs.reserve(static_cast<std::size_t>(aState.max_iterations));
  TCpuMeter meter(aState, "quillet_cpu_us", aSystem.QuilletPid(), aSystem.NavPid());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : aState) {
    meter.Start();
    const auto stepStart = std::chrono::steady_clock::now();
    if (terminal.Request(app, quillet::bench::kCountingStep) != 200) {
      aState.SkipWithError("step failed");
      break;
    }
    stepMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart)
            .count());
    ++record.Steps;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  meter.Report(aState);
  FinishRun(aState, stepMs);
  if (scraper)
    aState.counters["scrapes"] = static_cast<double>(scraper->Scrapes());
  scraper.reset();
  terminal.Request(home, "input=0"); // log out: the NAV session ends
  aState.SetItemsProcessed(aState.iterations());
  // What one terminal waits for one step, averaged over the terminals.
  if (aState.iterations() > 0)
    aState.counters["ms_per_step"] = benchmark::Counter(
        took.count() / static_cast<double>(aState.iterations()), benchmark::Counter::kAvgThreads);
}

void BM_AppStepWithoutSpeech(benchmark::State& aState) {
  AppStep(aState, "Versand");
}
void BM_AppStepWithSpeech(benchmark::State& aState) {
  AppStep(aState, "Lager");
}

// The same step with the terminals' connections kept: what the step costs without a new
// connection to accept and close for each.
void BM_AppStepWithoutSpeechKeptTerminalConnection(benchmark::State& aState) {
  AppStep(aState, "Versand", false, KeptSystem());
}

void BM_AppStepWithoutSpeechWhileScraped(benchmark::State& aState) {
  AppStep(aState, "Versand", true);
}
void BM_AppStepWithSpeechWhileScraped(benchmark::State& aState) {
  AppStep(aState, "Lager", true);
}

// The NAV call of BM_AppStepWithoutSpeech's step, without the terminal's side of the step.
void BM_NavCallAlone(benchmark::State& aState) {
  static std::shared_ptr<quillet::nav::TNavConnections> connections =
      std::make_shared<quillet::nav::TNavConnections>(true);
  const TSystem& system = System();
  quillet::nav::TDynamicsNAV client;
  client.SetWebserviceURI(system.NavUrl());
  client.SetWebserviceName("Handheld");
  client.SetDefaultCompanyName("CRONUS%20AG");
  client.SetUsername("LAGER");
  client.SetPassword("lager");
  client.SetConnections(connections);
  const quillet::nav::Variables variables{{"platz", "A-01-01"},
                                          {"artikel", "1000"},
                                          {"menge", "3"},
                                          {"datum", "31.12.2026"},
                                          {"ok", ""}};
  try {
    client.SetSessionID(client.SessionInit());
    client.AppRequest("INVZAEHL", {});
  } catch (const std::exception& error) {
    aState.SkipWithError(error.what());
    FinishRun(aState, {});
    return;
  }
  TRunRecord& record = RunRecord();
  std::vector<double> callMs;
  TCpuMeter meter(aState, "client_cpu_us", getpid(), system.NavPid());
  for (auto _ : aState) {
    meter.Start();
    const auto callStart = std::chrono::steady_clock::now();
    try {
      benchmark::DoNotOptimize(client.AppRequest("INVZAEHL", variables));
    } catch (const std::exception& error) {
      aState.SkipWithError(error.what());
      break;
    }
    callMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - callStart)
            .count());
    ++record.Steps;
  }
  meter.Report(aState);
  FinishRun(aState, callMs);
  try {
    client.SessionClose();
  } catch (const std::exception& error) {
    aState.SkipWithError(error.what());
  }
  aState.SetItemsProcessed(aState.iterations());
}

BENCHMARK(BM_AppStepWithoutSpeech)->Threads(1)->Threads(50)->UseRealTime();
BENCHMARK(BM_AppStepWithoutSpeechKeptTerminalConnection)->Threads(1)->Threads(50)->UseRealTime();
BENCHMARK(BM_NavCallAlone)->Threads(1)->Threads(50)->UseRealTime();
BENCHMARK(BM_AppStepWithSpeech)->Threads(1)->Threads(50)->UseRealTime();
BENCHMARK(BM_AppStepWithoutSpeechWhileScraped)->Threads(1)->Threads(50)->UseRealTime();
BENCHMARK(BM_AppStepWithSpeechWhileScraped)->Threads(1)->Threads(50)->UseRealTime();

} // namespace
