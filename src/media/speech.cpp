#include "media/speech.h"

#include "media/resampler.h"
#include "media/speech_cache.h"
#include "media/speech_engine.h"
#include "media/spoken_part.h"
#include "media/wav_audio.h"
#include "text/encoding.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace quillet::media {

namespace {

// The speech settings and the cache in front of the process-wide engine.
class TSpeech {
public:
  static TSpeech& Instance() {
    static TSpeech speech;
    return speech;
  }

  void Configure(const std::string& aVoice, std::size_t aCacheEntries, std::size_t aMaxCharacters) {
    {
      std::lock_guard lock(fLock);
      fVoice = aVoice;
      fMaxCharacters = aMaxCharacters;
    }
    fCache.SetCapacity(aCacheEntries);
  }

  TSpeechCache::TWav Speak(const std::string& aTextUtf8) {
    const std::string voice = Voice();
    // The engine reads UTF-8; stray bytes from outside are taken as Latin-1 instead. A long
    // text would hold the engine, which speaks one text at a time, for seconds.
    const std::string text = SpokenPart(text::BytesToUtf8(aTextUtf8), MaxCharacters());
    if (TSpeechCache::TWav cached = fCache.Find(voice, text)) {
      return cached;
    }
    const TPcm16Audio audio = TSpeechEngine::Instance().Synthesize(text, voice);
    auto wav = std::make_shared<const std::vector<std::byte>>(
        MakeWavFile(ToUnsigned8Bit(audio), kSpeechFileRate));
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

  std::size_t MaxCharacters() const {
    std::lock_guard lock(fLock);
    return fMaxCharacters;
  }

  // Converts outside the engine's lock, with a resampler no other thread uses meanwhile.
  std::vector<std::uint8_t> ToUnsigned8Bit(const TPcm16Audio& aAudio) {
    std::unique_ptr<TResampler> resampler;
    {
      std::lock_guard lock(fResamplersLock);
      if (!fResamplers.empty()) {
        resampler = std::move(fResamplers.back());
        fResamplers.pop_back();
      }
    }
    if (!resampler || resampler->InputRate() != aAudio.SampleRate) {
      resampler = std::make_unique<TResampler>(aAudio.SampleRate, kSpeechFileRate);
    }
    std::vector<std::uint8_t> samples = resampler->ToUnsigned8Bit(aAudio.Samples);
    std::lock_guard lock(fResamplersLock);
    fResamplers.push_back(std::move(resampler));
    return samples;
  }

  mutable std::mutex fLock; // guards fVoice and fMaxCharacters
  std::string fVoice = kDefaultSpeechVoice;
  std::size_t fMaxCharacters = kDefaultSpeechMaxCharacters;
  TSpeechCache fCache{kDefaultSpeechCacheEntries};
  std::atomic<std::uint64_t> fFileHits{0};
  // Idle resamplers, at most one per synthesis that ran at the same time as others.
  std::mutex fResamplersLock;
  std::vector<std::unique_ptr<TResampler>> fResamplers;
};

} // namespace

void ConfigureSpeech(const std::string& aVoice, std::size_t aCacheEntries,
                     std::size_t aMaxCharacters) {
  TSpeech::Instance().Configure(aVoice, aCacheEntries, aMaxCharacters);
}

void CheckSpeechVoice(const std::string& aVoice) {
  TSpeechEngine::Instance().CheckVoice(aVoice);
}

TSpeechCacheCounts SpeechCacheCounts() {
  return TSpeech::Instance().Counts();
}

std::shared_ptr<const std::vector<std::byte>> SpeakToWav(const std::string& aTextUtf8) {
  return TSpeech::Instance().Speak(aTextUtf8);
}

std::string SpeechVoice() {
  return TSpeech::Instance().Voice();
}

void NoteSpokenFileReused() {
  TSpeech::Instance().NoteFileReused();
}

} // namespace quillet::media
