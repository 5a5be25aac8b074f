#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quillet::media {

// Mono 16-bit PCM at the engine's own rate.
struct TPcm16Audio {
  int SampleRate = 0;
  std::vector<std::int16_t> Samples;
};

// The espeak-ng engine. The library keeps its state in process-wide globals and is not
// thread-safe, so there is one instance per process, initialised on first use, and every call
// into the library runs under its lock.
class TSpeechEngine {
public:
  static TSpeechEngine& Instance();

  ~TSpeechEngine();
  TSpeechEngine(const TSpeechEngine&) = delete;
  TSpeechEngine& operator=(const TSpeechEngine&) = delete;

  // Throws std::runtime_error when the engine data or the voice is missing or synthesis fails.
  TPcm16Audio Synthesize(const std::string& aTextUtf8, const std::string& aVoice);
  // Loads aVoice; throws std::runtime_error naming the installed voices when it is unknown.
  void CheckVoice(const std::string& aVoice);

private:
  TSpeechEngine() = default;
  void InitializeLocked();
  void SelectVoiceLocked(const std::string& aVoice);
  // The languages of the installed voices ("de", "en-gb", ...), sorted, each once.
  std::vector<std::string> InstalledVoicesLocked();

  std::mutex fLock;
  bool fInitialized = false;
  int fSampleRate = 0;
  std::string fVoice; // the voice the engine has loaded, empty when none
};

} // namespace quillet::media
