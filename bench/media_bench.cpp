// Media: a QR code image, a printable QR sheet, speech synthesis with and without the cache.
#include "media/qr_code.h"
#include "media/qr_sheet.h"
#include "media/speech.h"
#include "platform/random.h"

#include <benchmark/benchmark.h>
#include <filesystem>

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
    SaveQRCodeJPEG("http://lager.example:8080/lager/", folder.File("code.jpg"), 200, 200);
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
    benchmark::DoNotOptimize(WriteQRCodeSheet(sheet, folder.File("sheet.pdf")));
  }
}
BENCHMARK(BM_QRCodeSheetPDF);

void BM_SpeechUncached(benchmark::State& aState) {
  TBenchFolder folder;
  ConfigureSpeech(cDefaultSpeechVoice, 0);
  SpeakToFile("Start", folder.File("warm.wav")); // engine start-up is not measured
  for (auto _ : aState) {
    SpeakToFile("Bitte Lagerplatz scannen", folder.File("prompt.wav"));
  }
  ConfigureSpeech(cDefaultSpeechVoice, cDefaultSpeechCacheEntries);
}
BENCHMARK(BM_SpeechUncached)->Unit(benchmark::kMillisecond);

void BM_SpeechCached(benchmark::State& aState) {
  TBenchFolder folder;
  ConfigureSpeech(cDefaultSpeechVoice, cDefaultSpeechCacheEntries);
  SpeakToFile("Bitte Lagerplatz scannen", folder.File("warm.wav"));
  for (auto _ : aState) {
    SpeakToFile("Bitte Lagerplatz scannen", folder.File("prompt.wav"));
  }
}
BENCHMARK(BM_SpeechCached);

} // namespace
