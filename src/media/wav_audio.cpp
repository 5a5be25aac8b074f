#include "media/wav_audio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <soxr.h>
#include <stdexcept>
#include <string>

namespace quillet::media {

namespace {

void AppendTag(std::vector<std::byte>& aOut, const char (&aTag)[5]) {
  for (int i = 0; i < 4; ++i) {
    aOut.push_back(static_cast<std::byte>(aTag[i]));
  }
}

// RIFF numbers are little-endian.
void AppendLE(std::vector<std::byte>& aOut, std::uint32_t aValue, int aBytes) {
  for (int i = 0; i < aBytes; ++i) {
    aOut.push_back(static_cast<std::byte>((aValue >> (8 * i)) & 0xFF));
  }
}

} // namespace

std::vector<std::uint8_t> ToUnsigned8Bit(const TPcm16Audio& aAudio, int aTargetRate) {
  if (aAudio.SampleRate <= 0 || aTargetRate <= 0) {
    throw std::runtime_error("Audio conversion: invalid sample rate");
  }
  if (aAudio.Samples.empty()) {
    return {};
  }
  const double ratio = static_cast<double>(aTargetRate) / aAudio.SampleRate;
  std::vector<std::int16_t> resampled(
      static_cast<std::size_t>(std::ceil(aAudio.Samples.size() * ratio)) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::size_t done = 0;
  const soxr_error_t error =
      soxr_oneshot(aAudio.SampleRate, aTargetRate, 1, aAudio.Samples.data(), aAudio.Samples.size(),
                   nullptr, resampled.data(), resampled.size(), &done, &io, &quality, nullptr);
  if (error) {
    throw std::runtime_error(std::string("Audio resampling failed: ") + error);
  }
  std::vector<std::uint8_t> result(done);
  std::transform(resampled.begin(), resampled.begin() + static_cast<std::ptrdiff_t>(done),
                 result.begin(), [](std::int16_t aSample) {
                   return static_cast<std::uint8_t>(std::clamp((aSample + 32768) >> 8, 0, 255));
                 });
  return result;
}

std::vector<std::byte> MakeWavFile(std::span<const std::uint8_t> aSamples, int aSampleRate) {
  constexpr std::uint32_t cHeaderRest = 4 + 8 + 16 + 8; // "WAVE", fmt chunk, data chunk header
  if (aSamples.size() > std::numeric_limits<std::uint32_t>::max() - cHeaderRest - 1) {
    throw std::runtime_error("Audio is too long for a WAV file");
  }
  const auto dataSize = static_cast<std::uint32_t>(aSamples.size());
  const std::uint32_t padding = dataSize % 2; // chunks are word-aligned
  std::vector<std::byte> file;
  file.reserve(8 + cHeaderRest + dataSize + padding);
  AppendTag(file, "RIFF");
  AppendLE(file, cHeaderRest + dataSize + padding, 4);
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
  AppendLE(file, dataSize, 4);
  const auto* bytes = reinterpret_cast<const std::byte*>(aSamples.data());
  file.insert(file.end(), bytes, bytes + aSamples.size());
  if (padding) {
    file.push_back(std::byte{0});
  }
  return file;
}

} // namespace quillet::media
