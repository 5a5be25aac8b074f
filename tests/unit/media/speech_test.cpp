#include "media/resampler.h"
#include "media/speech.h"
#include "media/speech_cache.h"
#include "media/wav_audio.h"

#include "tools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

namespace quillet::media {
namespace {

using test::AsString;

// A spoken text's WAV file as a string.
std::string Spoken(const std::string& aTextUtf8) {
  return AsString(*SpeakToWav(aTextUtf8));
}

std::uint32_t LE(const std::string& aBytes, std::size_t aAt, int aSize) {
  std::uint32_t value = 0;
  for (int i = aSize - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(aBytes.at(aAt + i));
  }
  return value;
}

struct TWav {
  std::uint32_t Format = 0, Channels = 0, Rate = 0, ByteRate = 0, BlockAlign = 0, Bits = 0;
  std::string Samples;
};

// Reads a canonical RIFF WAVE file and checks that its sizes agree with the file.
TWav ParseWav(const std::string& aFile) {
  TWav wav;
  EXPECT_GE(aFile.size(), 44u);
  if (aFile.size() < 44) {
    return wav;
  }
  EXPECT_EQ(aFile.substr(0, 4), "RIFF");
  EXPECT_EQ(LE(aFile, 4, 4), aFile.size() - 8);
  EXPECT_EQ(aFile.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(LE(aFile, 16, 4), 16u);
  wav.Format = LE(aFile, 20, 2);
  wav.Channels = LE(aFile, 22, 2);
  wav.Rate = LE(aFile, 24, 4);
  wav.ByteRate = LE(aFile, 28, 4);
  wav.BlockAlign = LE(aFile, 32, 2);
  wav.Bits = LE(aFile, 34, 2);
  EXPECT_EQ(aFile.substr(36, 4), "data");
  const std::uint32_t size = LE(aFile, 40, 4);
  EXPECT_EQ(size + size % 2, aFile.size() - 44);
  wav.Samples = aFile.substr(44, size);
  return wav;
}

// The loudest deviation from the 8-bit silence value 128.
int Peak(const std::string& aSamples) {
  int peak = 0;
  for (const char s : aSamples) {
    peak = std::max(peak, std::abs(static_cast<std::uint8_t>(s) - 128));
  }
  return peak;
}

class Speech : public ::testing::Test {
protected:
  void TearDown() override {
    ConfigureSpeech(kDefaultSpeechVoice, kDefaultSpeechCacheEntries, kDefaultSpeechMaxCharacters);
  }
};

TEST_F(Speech, GermanTextGivesAudibleTelephoneQualityWav) {
  const TWav wav = ParseWav(Spoken("Bitte scannen Sie den Lagerplatz f\xC3\xBCr die Umlagerung."));
  EXPECT_EQ(wav.Format, 1u); // PCM
  EXPECT_EQ(wav.Channels, 1u);
  EXPECT_EQ(wav.Rate, 8000u);
  EXPECT_EQ(wav.ByteRate, 8000u);
  EXPECT_EQ(wav.BlockAlign, 1u);
  EXPECT_EQ(wav.Bits, 8u);
  // A sentence of this length takes a few seconds, never milliseconds or minutes.
  EXPECT_GT(wav.Samples.size(), 8000u);
  EXPECT_LT(wav.Samples.size(), 10u * 8000u);
  EXPECT_GT(Peak(wav.Samples), 30) << "the audio is silent";
}

TEST_F(Speech, TextWithoutWordsStillGivesAValidFile) {
  for (const char* text : {"", " ", "..."}) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    const TWav wav = ParseWav(Spoken(text));
    EXPECT_EQ(wav.Rate, 8000u);
    EXPECT_EQ(wav.Bits, 8u);
  }
}

TEST_F(Speech, RepeatedTextComesFromTheCache) {
  // The engine's output differs slightly from run to run; identical files show the cache.
  const std::string text = "Menge eingeben";
  const std::string first = Spoken(text);
  EXPECT_GT(Peak(ParseWav(first).Samples), 30);
  EXPECT_EQ(Spoken(text), first);

  // Without a cache every call synthesises again and still gives a complete file.
  ConfigureSpeech(kDefaultSpeechVoice, 0);
  const TWav third = ParseWav(Spoken(text));
  EXPECT_EQ(third.Rate, 8000u);
  EXPECT_GT(Peak(third.Samples), 30);
}

TEST_F(Speech, AMissingVoiceFailsUntilAValidOneIsConfigured) {
  ConfigureSpeech("no-such-voice", 10);
  EXPECT_THROW(SpeakToWav("Hallo"), std::runtime_error);

  // The engine recovers when a valid voice is configured again.
  ConfigureSpeech(kDefaultSpeechVoice, 10);
  EXPECT_GT(Peak(ParseWav(Spoken("Hallo")).Samples), 30);
}

TEST_F(Speech, ConcurrentCallsEachGetACompleteFile) {
  ConfigureSpeech(kDefaultSpeechVoice, 0); // every call reaches the engine
  constexpr int kRounds = 5;
  auto speaker = [](const std::string& aText, std::vector<std::string>& aFiles) {
    for (int i = 0; i < kRounds; ++i) {
      aFiles.push_back(Spoken(aText));
    }
  };
  std::vector<std::string> ones, twos;
  std::thread one(speaker, "Artikel nicht gefunden", std::ref(ones));
  std::thread two(speaker, "Lagerplatz bitte erneut scannen", std::ref(twos));
  one.join();
  two.join();
  for (const auto* files : {&ones, &twos}) {
    ASSERT_EQ(files->size(), static_cast<std::size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i) {
      SCOPED_TRACE((files == &ones ? "one" : "two") + std::to_string(i));
      const TWav wav = ParseWav((*files)[i]);
      EXPECT_EQ(wav.Rate, 8000u);
      EXPECT_GT(wav.Samples.size(), 4000u);
      EXPECT_GT(Peak(wav.Samples), 30);
    }
  }
}

TEST_F(Speech, LongTextIsSpokenUpToTheLimit) {
  // A long audio text from NAV: only its beginning is spoken, and it is cached as what is
  // spoken, so the cut text alone finds the same file in the cache.
  ConfigureSpeech(kDefaultSpeechVoice, 10, 30);
  std::string longText;
  while (longText.size() < 50000) {
    longText += "Bitte den Lagerplatz scannen und die Menge eingeben. ";
  }
  const std::uint64_t hits = SpeechCacheCounts().Hits;
  const std::string spoken = Spoken(longText);
  EXPECT_EQ(Spoken("Bitte den Lagerplatz scannen"), spoken);
  EXPECT_EQ(SpeechCacheCounts().Hits, hits + 1);
  const TWav wav = ParseWav(spoken);
  EXPECT_GT(Peak(wav.Samples), 30);
  EXPECT_LT(wav.Samples.size(), 5u * 8000u); // seconds, not the hour of the whole text
}

TEST(SpeechCache, DropsTheLeastRecentlyUsedAndKeysByVoice) {
  TSpeechCache cache(2);
  auto wav = [](int aTag) {
    return std::make_shared<const std::vector<std::byte>>(1, static_cast<std::byte>(aTag));
  };
  cache.Add("de", "a", wav(1));
  cache.Add("de", "b", wav(2));
  EXPECT_EQ(cache.Find("en", "a"), nullptr);
  ASSERT_NE(cache.Find("de", "a"), nullptr); // a is now the most recent
  cache.Add("de", "c", wav(3));
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find("de", "b"), nullptr);
  ASSERT_NE(cache.Find("de", "a"), nullptr);
  EXPECT_EQ((*cache.Find("de", "c"))[0], std::byte{3});
  cache.SetCapacity(1);
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_NE(cache.Find("de", "c"), nullptr);
  cache.SetCapacity(0);
  cache.Add("de", "d", wav(4));
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(WavAudio, ConversionKeepsDurationAndLevel) {
  // One second of a 440 Hz tone at half scale, and one odd sample count for the padding.
  TPcm16Audio audio{22050, {}};
  for (int i = 0; i < 22050; ++i) {
    audio.Samples.push_back(
        static_cast<std::int16_t>(16384 * std::sin(i * 2 * std::numbers::pi * 440 / 22050)));
  }
  const std::vector<std::uint8_t> converted = ToUnsigned8Bit(audio, 8000);
  EXPECT_NEAR(static_cast<double>(converted.size()), 8000, 8);
  const auto [low, high] = std::minmax_element(converted.begin(), converted.end());
  EXPECT_NEAR(*low, 64, 3);
  EXPECT_NEAR(*high, 192, 3);
  EXPECT_TRUE(ToUnsigned8Bit(TPcm16Audio{22050, {}}, 8000).empty());

  const std::vector<std::uint8_t> odd(3, 128);
  // A resampler kept for many texts starts each one afresh: the same audio, the same samples.
  TResampler resampler(22050, 8000);
  const std::vector<std::uint8_t> first = resampler.ToUnsigned8Bit(audio.Samples);
  EXPECT_EQ(resampler.ToUnsigned8Bit(audio.Samples), first);
  EXPECT_EQ(first, converted);

  const std::vector<std::byte> file = MakeWavFile(odd, 8000);
  const std::string bytes(reinterpret_cast<const char*>(file.data()), file.size());
  EXPECT_EQ(bytes.size(), 48u); // word-aligned data chunk
  EXPECT_EQ(ParseWav(bytes).Samples.size(), 3u);
}

} // namespace
} // namespace quillet::media
