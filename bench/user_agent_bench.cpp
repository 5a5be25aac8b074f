#include "http/user_agent.h"

#include <benchmark/benchmark.h>

namespace {

// Every request is classified once; the longest path is a header that matches no rule.
void BM_ClassifyUserAgent(benchmark::State& aState) {
  const char* headers[] = {
      "Mozilla/5.0 (Linux; Android 10; TC52) AppleWebKit/537.36 Chrome/80.0 Mobile Safari/537.36",
      "Mozilla/4.0 (compatible; MSIE 6.0; Windows CE; IEMobile 7.11)",
      "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
  };
  std::size_t i = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(quillet::http::ClassifyUserAgent(headers[i++ % 3]));
  }
}
BENCHMARK(BM_ClassifyUserAgent);

} // namespace
