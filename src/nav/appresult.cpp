#include "nav/appresult.h"

namespace quillet::nav {

TDynamicsNAVAppResult TDynamicsNAVAppResult::FromAnswer(const nav::Controls& aScreens,
                                                        const nav::Audios& aAudios) {
  TDynamicsNAVAppResult result;
  for (const Control& received : aScreens)
    if (auto control = CreateDynamicsNAVControl(received))
      result.fControls.push_back(std::move(control));
  // EntryNo is not consulted: the texts are spoken in the order they arrived.
  std::string speech;
  for (const Audio& audio : aAudios)
    speech += audio.Speech;
  if (!speech.empty())
    result.fAudios.push_back(TDynamicsNAVAudio{std::move(speech)});
  return result;
}

} // namespace quillet::nav
