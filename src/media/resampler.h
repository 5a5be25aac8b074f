#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct soxr;

namespace quillet::media {

// Turns mono 16-bit PCM of one rate into unsigned 8-bit samples (128 is silence) of another.
// Keeps its filters from text to text, so a short prompt does not pay for designing them again.
// One text at a time: a resampler belongs to one thread while it works.
class TResampler {
public:
  TResampler(int aInputRate, int aOutputRate);

  int InputRate() const { return fInputRate; }
  int OutputRate() const { return fOutputRate; }
  // Throws std::runtime_error when resampling fails.
  std::vector<std::uint8_t> ToUnsigned8Bit(std::span<const std::int16_t> aSamples);

private:
  struct TDelete {
    void operator()(soxr* aSoxr) const;
  };

  int fInputRate;
  int fOutputRate;
  std::unique_ptr<soxr, TDelete> fSoxr;
  std::vector<std::int16_t> fBuffer; // the resampled 16-bit samples, reused
};

} // namespace quillet::media
