#include "media/speech.h"

#include "media/speech_cache.h"
#include "media/speech_engine.h"
#include "media/wav_audio.h"
#include "platform/file_output.h"
#include "text/encoding.h"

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

  TSpeechCacheCounts Counts() const { return {fCache.Hits(), fCache.Misses()}; }

private:
  TSpeech() = default;

  std::string Voice() const {
    std::lock_guard lock(fLock);
    return fVoice;
  }

  mutable std::mutex fLock; // guards fVoice
  std::string fVoice = cDefaultSpeechVoice;
  TSpeechCache fCache{cDefaultSpeechCacheEntries};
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

} // namespace quillet::media
