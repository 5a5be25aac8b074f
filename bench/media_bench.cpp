// Media: a QR code image, a printable QR sheet, speech synthesis with and without the cache.
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "env/published_media.h"
#include "media/qr_code.h"
#include "media/qr_sheet.h"
#include "media/speech.h"
#include "media/speech_engine.h"
#include "platform/file_output.h"
#include "platform/random.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <time.h>

namespace {

using namespace quillet::media;

// A folder of its own for the written files, removed afterwards.
class TBenchFolder {
public:
  TBenchFolder()
      : fPath(std::filesystem::temp_directory_path() /
              ("quillet-media-bench-" + quillet::platform::NewGeneratedFileName(""))) {
    std::filesystem::create_directory(fPath);
  }
  ~TBenchFolder() { std::filesystem::remove_all(fPath); }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  std::filesystem::path File(const char* aName) const { return fPath / aName; }

private:
  std::filesystem::path fPath;
};

void BM_QRCodeJPEG(benchmark::State& aState) {
  TBenchFolder folder;
  for (auto _ : aState) {
    quillet::platform::WriteFileReplacing(
        folder.File("code.jpg"), QRCodeJPEGFile("http://lager.example:8080/lager/", 200, 200));
  }
}
BENCHMARK(BM_QRCodeJPEG);

void BM_QRCodeSheetPDF(benchmark::State& aState) {
  TBenchFolder folder;
  const TQRCodeSheet sheet{"Lager S\xC3\xBC"
                           "d",
                           "http://lager.example:8080/sued/", "Umgebung SUED", "Fennick",
                           "Quillet"};
  for (auto _ : aState) {
    quillet::platform::WriteFileReplacing(folder.File("sheet.pdf"), QRCodeSheetFile(sheet));
  }
}
BENCHMARK(BM_QRCodeSheetPDF);

// This thread's processor time so far: unlike the elapsed time, what other processes on a busy
// machine take does not count.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A first synthesis against its anchor, espeak-ng alone with the same text in the same process,
// taken in turns so that both see the same load. "ratio_to_engine" is what speaking into a file
// costs against the engine's own work in processor time, "elapsed_ratio" the same in elapsed time.
void BM_SpeechUncached(benchmark::State& aState) {
  using TClock = std::chrono::steady_clock;
  using TMs = std::chrono::duration<double, std::milli>;
  const std::string text = "Bitte Lagerplatz scannen";
  TBenchFolder folder;
  ConfigureSpeech(kDefaultSpeechVoice, 0);
  SpeakToWav("Start"); // engine start-up is not measured
  TSpeechEngine& engine = TSpeechEngine::Instance();
  TMs engineCpu{}, speechCpu{}, engineElapsed{}, speechElapsed{};
  long files = 0; // every page gets a file of its own, as on the server
  for (auto _ : aState) {
    const auto cpuStart = ThreadCpuTime();
    const auto start = TClock::now();
    benchmark::DoNotOptimize(engine.Synthesize(text, kDefaultSpeechVoice));
    const auto cpuMiddle = ThreadCpuTime();
    const auto middle = TClock::now();
    quillet::platform::WriteFileReplacing(
        folder.File(("prompt-" + std::to_string(++files) + ".wav").c_str()), *SpeakToWav(text));
    speechCpu += ThreadCpuTime() - cpuMiddle;
    speechElapsed += TClock::now() - middle;
    engineCpu += cpuMiddle - cpuStart;
    engineElapsed += middle - start;
  }
  ConfigureSpeech(kDefaultSpeechVoice, kDefaultSpeechCacheEntries);
  const double iterations = static_cast<double>(aState.iterations());
  if (iterations > 0) {
    aState.counters["engine_cpu_ms"] = engineCpu.count() / iterations;
    aState.counters["speech_cpu_ms"] = speechCpu.count() / iterations;
    aState.counters["ratio_to_engine"] = speechCpu.count() / std::max(engineCpu.count(), 1e-9);
    aState.counters["elapsed_ratio"] =
        speechElapsed.count() / std::max(engineElapsed.count(), 1e-9);
  }
}
BENCHMARK(BM_SpeechUncached)->Unit(benchmark::kMillisecond);

// A text spoken before: the cached audio written into a new file, as for every page.
void BM_SpeechCached(benchmark::State& aState) {
  TBenchFolder folder;
  ConfigureSpeech(kDefaultSpeechVoice, kDefaultSpeechCacheEntries);
  SpeakToWav("Bitte Lagerplatz scannen");
  long files = 0;
  for (auto _ : aState) {
    quillet::platform::WriteFileReplacing(
        folder.File(("prompt-" + std::to_string(++files) + ".wav").c_str()),
        *SpeakToWav("Bitte Lagerplatz scannen"));
  }
}
BENCHMARK(BM_SpeechCached)->Unit(benchmark::kMicrosecond);

// A page's prompt spoken before in this run, as an app step asks for it: the file named by the
// text is still among the generated files and is reused.
void BM_SpeechCachedPage(benchmark::State& aState) {
  TBenchFolder folder;
  ConfigureSpeech(kDefaultSpeechVoice, kDefaultSpeechCacheEntries);
  quillet::env::TGeneratedFiles files(
      std::make_unique<quillet::env::TLocalFolderStore>(folder.File("")),
      quillet::env::RunGeneratedFileKey(), std::chrono::minutes(60));
  quillet::env::PublishSpeech(files, "Bitte Lagerplatz scannen");
  for (auto _ : aState) {
    benchmark::DoNotOptimize(quillet::env::PublishSpeech(files, "Bitte Lagerplatz scannen"));
  }
}
BENCHMARK(BM_SpeechCachedPage)->Unit(benchmark::kMicrosecond);

} // namespace
