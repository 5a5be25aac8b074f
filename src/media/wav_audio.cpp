/*
 * Converts 16-bit audio to 8-bit samples and wraps such samples in a WAV file held in memory. The
 * file is written front to back, so its sizes are worked out before the first byte is appended.
 */
#include "media/wav_audio.h"

#include "media/resampler.h"

#include <limits>
#include <stdexcept>

namespace quillet::media {

namespace {

// The array length of 5 admits only four-character literals; their closing NUL is not written.
void AppendTag(std::vector<std::byte>& aOut, const char (&aTag)[5]) {
  for (int i = 0; i < 4; ++i) {
    aOut.push_back(static_cast<std::byte>(aTag[i]));
  }
}

// RIFF numbers are little-endian.
void AppendLE(std::vector<std::byte>& aOut, std::uint32_t aValue, int aBytes) {
  // Lowest byte first: 8000 (0x1F40) in 4 bytes gives 40 1F 00 00.
  for (int i = 0; i < aBytes; ++i) {
    aOut.push_back(static_cast<std::byte>((aValue >> (8 * i)) & 0xFF));
  }
}

} // namespace

std::vector<std::uint8_t> ToUnsigned8Bit(const TPcm16Audio& aAudio, int aTargetRate) {
  return TResampler(aAudio.SampleRate, aTargetRate).ToUnsigned8Bit(aAudio.Samples);
}

std::vector<std::byte> MakeWavFile(std::span<const std::uint8_t> aSamples, int aSampleRate) {
  constexpr std::uint32_t kHeaderRest = 4 + 8 + 16 + 8; // "WAVE", fmt chunk, data chunk header
  // The extra 1 leaves room for the padding byte, so the RIFF size cannot overflow 32 bits.
  if (aSamples.size() > std::numeric_limits<std::uint32_t>::max() - kHeaderRest - 1) {
    throw std::runtime_error("Audio is too long for a WAV file");
  }
  const auto dataSize = static_cast<std::uint32_t>(aSamples.size());
  const std::uint32_t padding = dataSize % 2; // chunks are word-aligned
  std::vector<std::byte> file;
  file.reserve(8 + kHeaderRest + dataSize + padding);
  AppendTag(file, "RIFF");
  // Counts what follows this field: 3 samples give 36 + 3 + 1 = 40, in a file of 48 bytes.
  AppendLE(file, kHeaderRest + dataSize + padding, 4);
  AppendTag(file, "WAVE");
  AppendTag(file, "fmt ");
  AppendLE(file, 16, 4);
  AppendLE(file, 1, 2); // PCM
  AppendLE(file, 1, 2); // mono
  AppendLE(file, static_cast<std::uint32_t>(aSampleRate), 4);
  AppendLE(file, static_cast<std::uint32_t>(aSampleRate), 4); // bytes per second
  AppendLE(file, 1, 2);                                       // bytes per sample frame
  AppendLE(file, 8, 2);                                       // bits per sample
  AppendTag(file, "data");
  // Excludes the padding byte, unlike the RIFF size.
  AppendLE(file, dataSize, 4);
  const auto* bytes = reinterpret_cast<const std::byte*>(aSamples.data());
  file.insert(file.end(), bytes, bytes + aSamples.size());
  if (padding) {
    file.push_back(std::byte{0});
  }
  return file;
}

} // namespace quillet::media
