#include "media/speech.h"

#include "media/generated_file.h"
#include "media/speech_cache.h"
#include "media/speech_engine.h"
#include "media/wav_audio.h"
#include "platform/file_output.h"
#include "text/encoding.h"

#include <atomic>
#include <mutex>

namespace quillet::media {

namespace {

// The speech settings and the cache in front of the process-wide engine.
class TSpeech {
public:
  static TSpeech& Instance() {
    static TSpeech speech;
    return speech;
  }

  void Configure(const std::string& aVoice, std::size_t aCacheEntries) {
    {
      std::lock_guard lock(fLock);
      fVoice = aVoice;
    }
    fCache.SetCapacity(aCacheEntries);
  }

  TSpeechCache::TWav Speak(const std::string& aTextUtf8) {
    const std::string voice = Voice();
    // The engine reads UTF-8; stray bytes from outside are taken as Latin-1 instead.
    const std::string text = text::BytesToUtf8(aTextUtf8);
    if (TSpeechCache::TWav cached = fCache.Find(voice, text)) {
      return cached;
    }
    const TPcm16Audio audio = TSpeechEngine::Instance().Synthesize(text, voice);
    auto wav = std::make_shared<const std::vector<std::byte>>(
        MakeWavFile(ToUnsigned8Bit(audio, cSpeechFileRate), cSpeechFileRate));
    fCache.Add(voice, text, wav);
    return wav;
  }

  // A prompt whose file is still in the folder counts as taken from the cache: nothing is
  // synthesised for it either.
  TSpeechCacheCounts Counts() const {
    return {fCache.Hits() + fFileHits.load(std::memory_order_relaxed), fCache.Misses()};
  }
  void NoteFileReused() { fFileHits.fetch_add(1, std::memory_order_relaxed); }

  std::string Voice() const {
    std::lock_guard lock(fLock);
    return fVoice;
  }

private:
  TSpeech() = default;

  mutable std::mutex fLock; // guards fVoice
  std::string fVoice = cDefaultSpeechVoice;
  TSpeechCache fCache{cDefaultSpeechCacheEntries};
  std::atomic<std::uint64_t> fFileHits{0};
};

} // namespace

void ConfigureSpeech(const std::string& aVoice, std::size_t aCacheEntries) {
  TSpeech::Instance().Configure(aVoice, aCacheEntries);
}

void CheckSpeechVoice(const std::string& aVoice) {
  TSpeechEngine::Instance().CheckVoice(aVoice);
}

TSpeechCacheCounts SpeechCacheCounts() {
  return TSpeech::Instance().Counts();
}

void SpeakToFile(const std::string& aTextUtf8, const std::filesystem::path& aFile) {
  const TSpeechCache::TWav wav = TSpeech::Instance().Speak(aTextUtf8);
  platform::WriteFileReplacing(aFile, *wav);
}

std::string SpeakToGeneratedFile(const std::string& aTextUtf8,
                                 const std::filesystem::path& aFolder) {
  TSpeech& speech = TSpeech::Instance();
  const std::string name =
      GeneratedFileName({"speech", speech.Voice(), text::BytesToUtf8(aTextUtf8)}, ".wav");
  const std::filesystem::path file = aFolder / name;
  if (ReuseGeneratedFile(file))
    speech.NoteFileReused();
  else
    platform::WriteFileReplacing(file, *speech.Speak(aTextUtf8));
  return name;
}

} // namespace quillet::media
