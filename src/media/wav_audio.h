#pragma once

#include "media/speech_engine.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillet::media {

// The rate of the spoken files: telephone quality, as the terminals expect.
inline constexpr int kSpeechFileRate = 8000;

// aAudio resampled to aTargetRate and reduced to unsigned 8-bit samples (128 is silence), with
// a resampler of its own (TResampler keeps one for many texts).
std::vector<std::uint8_t> ToUnsigned8Bit(const TPcm16Audio& aAudio, int aTargetRate);

// A complete RIFF WAVE file: PCM, one channel, 8 bits per sample at aSampleRate.
std::vector<std::byte> MakeWavFile(std::span<const std::uint8_t> aSamples, int aSampleRate);

} // namespace quillet::media
