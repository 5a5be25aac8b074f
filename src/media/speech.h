#pragma once

#include "config/webserver_configuration.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Spoken prompts for the terminal pages: a text rendered into an 8 kHz, 8-bit mono PCM WAV file.
namespace quillet::media {

// Until ConfigureSpeech is called: the configuration's defaults.
inline constexpr const char* kDefaultSpeechVoice = config::webserver::TCommon::kDefaultSpeechVoice;
inline constexpr auto kDefaultSpeechCacheEntries =
    static_cast<std::size_t>(config::webserver::TCommon::kDefaultSpeechCacheEntries);
inline constexpr auto kDefaultSpeechMaxCharacters =
    static_cast<std::size_t>(config::webserver::TCommon::kDefaultSpeechMaxCharacters);

// Sets the voice (an espeak-ng voice name such as "de"), how many spoken texts are kept in
// memory (0 keeps none) and how many characters of a text are spoken at most (the rest is cut
// at a word boundary: SpokenPart). Called at server start; takes effect for the following calls.
void ConfigureSpeech(const std::string& aVoice, std::size_t aCacheEntries,
                     std::size_t aMaxCharacters = kDefaultSpeechMaxCharacters);

// Makes sure the speech engine starts and has aVoice; throws std::runtime_error naming the
// installed voices when it has not. Called at server start, so that an unknown voice is found
// there and not on every page that speaks.
void CheckSpeechVoice(const std::string& aVoice);

// Speaks aTextUtf8, or as much of it as the configured limit allows, into the bytes of a WAV
// file. A text spoken before with the same voice comes from the cache. Throws std::runtime_error
// when the speech engine or the voice is missing or synthesis fails.
std::shared_ptr<const std::vector<std::byte>> SpeakToWav(const std::string& aTextUtf8);

// The voice texts are spoken with now.
std::string SpeechVoice();

// Counts a prompt whose file was still there as taken from the cache: nothing was synthesised.
void NoteSpokenFileReused();

// How often a spoken text came from the cache, and how often it had to be synthesised.
struct TSpeechCacheCounts {
  std::uint64_t Hits = 0;
  std::uint64_t Misses = 0;
};
TSpeechCacheCounts SpeechCacheCounts();

} // namespace quillet::media
