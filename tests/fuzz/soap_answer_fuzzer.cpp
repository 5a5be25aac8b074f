// NAV's answers: the SOAP envelope read into the records, and an app step's records into the
// control model. Each input is answered once as a success (200) and once as a fault (500).
#include "fuzz_check.h"
#include "nav/appresult.h"
#include "nav/errors.h"
#include "nav/handheld.h"
#include "nav/systemservice.h"

namespace {

using namespace quillet::nav;

template <typename TCallNAV> void Answer(TCallNAV aCallNAV) {
  try {
    aCallNAV();
  } catch (const TNavError&) {
    // An answer that cannot be read, or a fault, is reported as such: the expected way out.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  for (const long status : {200L, 500L}) {
    const THttpAnswer answer{status, std::string(quillet::fuzz::Text(aData, aSize))};
    const TSoapCall call = [&answer](const std::string&, const std::string&) { return answer; };
    Answer([&] {
      Controls screens;
      Audios audios;
      Handheld_Port(call).AppRequest("S", "WE", {{"Menge", "1"}}, screens, audios);
      const TDynamicsNAVAppResult result = TDynamicsNAVAppResult::FromAnswer(screens, audios);
      quillet::fuzz::Check(result.Controls().size() <= screens.size(),
                           "more controls than received records");
      quillet::fuzz::Check(result.Audios().size() <= 1, "more than one audio");
    });
    Answer([&] {
      Apps apps;
      std::string description, owner, standard;
      Handheld_Port(call).AppsGet("S", "", apps, description, owner, standard);
    });
    Answer([&] {
      std::string session;
      Handheld_Port(call).SessionInit(session);
    });
    Answer([&] { SystemService_Port(call).Companies(); });
  }
  return 0;
}
