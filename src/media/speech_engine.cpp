#include "media/speech_engine.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <set>
#include <stdexcept>

// espeak-ng 1.51 asks pcaudiolib for an audio device whenever its output is initialised, also
// for synthesis into memory; pcaudiolib then probes PulseAudio, whose client creates
// ~/.config/pulse (failing under the service's home /nonexistent and a console's /root) and may
// try to start a sound server. Quillet never plays sound, so the program defines pcaudiolib's
// device factory itself: as the executable's own symbol it takes the place of the library's for
// espeak-ng, which then has no device and synthesises into memory as before. (Later espeak-ng
// versions ask for the device only when they are to play.)
extern "C" struct audio_object* create_audio_device_object(const char* /*aDevice*/,
                                                           const char* /*aApplicationName*/,
                                                           const char* /*aDescription*/) {
  return nullptr;
}

namespace quillet::media {

namespace {

std::string StatusText(espeak_ng_STATUS aStatus) {
  char message[512] = {};
  espeak_ng_GetStatusCodeMessage(aStatus, message, sizeof message);
  return message;
}

// Collects the samples of one synthesis; the buffer comes back as the call's user data.
int CollectSamples(short* aSamples, int aCount, espeak_EVENT* aEvents) {
  if (aSamples && aCount > 0 && aEvents) {
    auto* buffer = static_cast<std::vector<std::int16_t>*>(aEvents->user_data);
    buffer->insert(buffer->end(), aSamples, aSamples + aCount);
  }
  return 0; // go on
}

} // namespace

TSpeechEngine& TSpeechEngine::Instance() {
  static TSpeechEngine engine;
  return engine;
}

TSpeechEngine::~TSpeechEngine() {
  if (fInitialized) {
    espeak_ng_Terminate();
  }
}

void TSpeechEngine::InitializeLocked() {
  if (fInitialized) {
    return;
  }
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  if (status != ENS_OK) {
    espeak_ng_ClearErrorContext(&context);
    throw std::runtime_error("Speech engine espeak-ng cannot start: " + StatusText(status));
  }
  status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
  if (status != ENS_OK) {
    espeak_ng_Terminate();
    throw std::runtime_error("Speech engine espeak-ng has no output: " + StatusText(status));
  }
  espeak_SetSynthCallback(CollectSamples);
  fSampleRate = espeak_ng_GetSampleRate();
  fInitialized = true;
}

void TSpeechEngine::SelectVoiceLocked(const std::string& aVoice) {
  if (aVoice == fVoice) {
    return;
  }
  fVoice.clear();
  const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(aVoice.c_str());
  if (status != ENS_OK) {
    throw std::runtime_error("Speech voice \"" + aVoice +
                             "\" is not available: " + StatusText(status));
  }
  fVoice = aVoice;
}

void TSpeechEngine::CheckVoice(const std::string& aVoice) {
  std::lock_guard lock(fLock);
  InitializeLocked();
  try {
    SelectVoiceLocked(aVoice);
  } catch (const std::runtime_error&) {
    std::string installed;
    for (const std::string& voice : InstalledVoicesLocked()) {
      installed += (installed.empty() ? "" : ", ") + voice;
    }
    throw std::runtime_error("The speech voice \"" + aVoice +
                             "\" (SpeechVoice) is not installed; installed voices: " +
                             (installed.empty() ? "none" : installed));
  }
}

std::vector<std::string> TSpeechEngine::InstalledVoicesLocked() {
  // Each voice lists its languages as a priority byte followed by a name, ending with a zero
  // priority; the first one is the name that selects the voice.
  std::set<std::string> names;
  for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
    const char* languages = (*voice)->languages;
    if (languages && languages[0] != 0 && languages[1] != 0) {
      names.insert(languages + 1);
    }
  }
  return {names.begin(), names.end()};
}

TPcm16Audio TSpeechEngine::Synthesize(const std::string& aTextUtf8, const std::string& aVoice) {
  std::lock_guard lock(fLock);
  InitializeLocked();
  SelectVoiceLocked(aVoice);
  TPcm16Audio audio;
  audio.SampleRate = fSampleRate;
  const espeak_ng_STATUS status =
      espeak_ng_Synthesize(aTextUtf8.c_str(), aTextUtf8.size() + 1, 0, POS_CHARACTER, 0,
                           espeakCHARS_UTF8, nullptr, &audio.Samples);
  if (status != ENS_OK) {
    throw std::runtime_error("Speech synthesis failed: " + StatusText(status));
  }
  return audio;
}

} // namespace quillet::media
