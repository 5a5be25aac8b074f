// The session store of a busy environment: writing its file (each login and logout leads to
// one, in the background), reading it at start, and finding a terminal's session per request.
#include "app/login_data_session.h"
#include "app/password_scrambling.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quillet::app::TLoginDataSession;
using quillet::app::TLoginDataSessions;

// Id(42) gives {10000042-0000-4000-8000-000000000000}. The added 10000000 keeps the first group at
// eight digits for indexes from 0 to 89999999.
std::string Id(int aIndex) {
  return "{" + std::to_string(10000000 + aIndex) + "-0000-4000-8000-000000000000}";
}

// Fills a store with aCount logged-in sessions under Id(0) to Id(aCount - 1), so a lookup of an
// index in that range has a session to find.
std::unique_ptr<TLoginDataSessions> Store(int aCount) {
  auto store = std::make_unique<TLoginDataSessions>(quillet::app::kDefaultPasswordKey);
  const auto now = std::chrono::system_clock::now();
  const std::string password =
      quillet::app::ProtectPassword(quillet::app::kDefaultPasswordKey, "lager");
  for (int i = 0; i < aCount; ++i) {
    // The cast is unchecked: it relies on NewSession of this store creating a TLoginDataSession.
    auto session = std::static_pointer_cast<TLoginDataSession>(store->NewSession());
    session->LogIn(Id(i), Id(i), "LAGER", password, now);
    store->Add(session);
  }
  return store;
}

// The process id keeps runs at the same time apart, aName the benchmarks within one run.
fs::path File(const char* aName) {
  return fs::temp_directory_path() /
         ("quillet-bench-" + std::to_string(::getpid()) + "-" + aName + ".ini");
}

void BM_SessionStoreSave(benchmark::State& aState) {
  const auto store = Store(static_cast<int>(aState.range(0)));
  const fs::path file = File("save");
  for (auto _ : aState)
    store->Save(file);
  aState.counters["bytes"] = static_cast<double>(fs::file_size(file));
  fs::remove(file);
}

void BM_SessionStoreLoad(benchmark::State& aState) {
  const fs::path file = File("load");
  Store(static_cast<int>(aState.range(0)))->Save(file);
  for (auto _ : aState) {
    // A new store for each pass, so Load starts from an empty one; building and destroying it is
    // timed too.
    TLoginDataSessions store(quillet::app::kDefaultPasswordKey);
    store.Load(file);
    benchmark::DoNotOptimize(store.Count());
  }
  fs::remove(file);
}

void BM_SessionStoreFind(benchmark::State& aState) {
  const int count = static_cast<int>(aState.range(0));
  const auto store = Store(count);
  int i = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(store->Find(Id(i)));
    // 7919 shares no factor with 1000 or 10000, so the scattered steps reach every session before
    // one repeats: with 1000 sessions 0, 919, 838 and so on.
    i = (i + 7919) % count;
  }
}

BENCHMARK(BM_SessionStoreSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStoreLoad)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStoreFind)->Arg(1000)->Arg(10000);

} // namespace
