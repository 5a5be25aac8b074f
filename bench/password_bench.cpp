// Protecting and recovering a password, as every login and every NAV call of a terminal does.
#include "app/password_scrambling.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The benchmark argument is the password length in characters. The text is built before the loop,
// so only the protecting is timed.
void BM_ProtectPassword(benchmark::State& aState) {
  const std::string plain(static_cast<std::size_t>(aState.range(0)), 'x');
  for (auto _ : aState)
    benchmark::DoNotOptimize(
        quillet::app::ProtectPassword(quillet::app::kDefaultPasswordKey, plain));
}

void BM_UnprotectPassword(benchmark::State& aState) {
  // Protected once outside the timed loop, with the same key the loop then passes to
  // UnprotectPassword, so each pass recovers the same form.
  const std::string form =
      quillet::app::ProtectPassword(quillet::app::kDefaultPasswordKey,
                                    std::string(static_cast<std::size_t>(aState.range(0)), 'x'));
  for (auto _ : aState)
    benchmark::DoNotOptimize(
        quillet::app::UnprotectPassword(quillet::app::kDefaultPasswordKey, form));
}

BENCHMARK(BM_ProtectPassword)->Arg(8)->Arg(64);
BENCHMARK(BM_UnprotectPassword)->Arg(8)->Arg(64);

} // namespace
