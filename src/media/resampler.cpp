#include "media/resampler.h"

#include <algorithm>
#include <cmath>
#include <soxr.h>
#include <stdexcept>
#include <string>

namespace quillet::media {

void TResampler::TDelete::operator()(soxr* aSoxr) const {
  soxr_delete(aSoxr);
}

TResampler::TResampler(int aInputRate, int aOutputRate)
    : fInputRate(aInputRate), fOutputRate(aOutputRate) {
  if (aInputRate <= 0 || aOutputRate <= 0) {
    throw std::runtime_error("Audio conversion: invalid sample rate");
  }
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // The samples are cut to 8 bits afterwards: dithering at 16 bits would only add noise and
  // make the same text sound different each time.
  io.flags |= SOXR_NO_DITHER;
  // 16-bit precision is far beyond what 8-bit samples keep; a higher one only costs time.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
  soxr_error_t error = nullptr;
  fSoxr.reset(soxr_create(aInputRate, aOutputRate, 1, &error, &io, &quality, nullptr));
  if (error || !fSoxr) {
    throw std::runtime_error(std::string("Audio resampling failed: ") +
                             (error ? error : "no resampler"));
  }
}

std::vector<std::uint8_t> TResampler::ToUnsigned8Bit(std::span<const std::int16_t> aSamples) {
  if (aSamples.empty()) {
    return {};
  }
  const double ratio = static_cast<double>(fOutputRate) / fInputRate;
  fBuffer.resize(static_cast<std::size_t>(std::ceil(aSamples.size() * ratio)) + 16);
  // The whole text, then the end of input, which drains what the filters still hold.
  std::size_t used = 0;
  std::size_t done = 0;
  soxr_error_t error = soxr_process(fSoxr.get(), aSamples.data(), aSamples.size(), &used,
                                    fBuffer.data(), fBuffer.size(), &done);
  if (!error && used != aSamples.size()) {
    error = "not all samples taken";
  }
  std::size_t rest = 0;
  if (!error) {
    error = soxr_process(fSoxr.get(), nullptr, 0, nullptr, fBuffer.data() + done,
                         fBuffer.size() - done, &rest);
  }
  soxr_clear(fSoxr.get()); // ready for the next text, with the same filters
  if (error) {
    throw std::runtime_error(std::string("Audio resampling failed: ") + error);
  }
  std::vector<std::uint8_t> result(done + rest);
  std::transform(fBuffer.begin(), fBuffer.begin() + static_cast<std::ptrdiff_t>(result.size()),
                 result.begin(), [](std::int16_t aSample) {
                   return static_cast<std::uint8_t>(std::clamp((aSample + 32768) >> 8, 0, 255));
                 });
  return result;
}

} // namespace quillet::media
