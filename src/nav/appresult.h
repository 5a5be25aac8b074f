#pragma once

#include "nav/controls.h"
#include "nav/messages.h"

#include <string>
#include <vector>

namespace quillet::nav {

struct TDynamicsNAVAudio {
  std::string Speech;
};
using TDynamicsNAVAudios = std::vector<TDynamicsNAVAudio>;

// The answer of one app step: the screen's controls in NAV's order and at most one audio text.
class TDynamicsNAVAppResult {
public:
  TDynamicsNAVAppResult() = default;
  TDynamicsNAVAppResult(TDynamicsNAVAppResult&&) = default;
  TDynamicsNAVAppResult& operator=(TDynamicsNAVAppResult&&) = default;

  // Typed controls from the received records (unknown kinds left out) and the received audio
  // texts joined, without separator, into one audio when the result is not empty.
  static TDynamicsNAVAppResult FromAnswer(const nav::Controls& aScreens,
                                          const nav::Audios& aAudios);

  const TDynamicsNAVControls& Controls() const { return fControls; }
  const TDynamicsNAVAudios& Audios() const { return fAudios; }

private:
  // Declared in this order so that the audios go first when the result is destroyed.
  TDynamicsNAVControls fControls;
  TDynamicsNAVAudios fAudios;
};

} // namespace quillet::nav
