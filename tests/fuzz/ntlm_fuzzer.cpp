// NAV's NTLM challenge, as the WWW-Authenticate header carries it (Base64) and as raw bytes: any
// challenge that reads must get an answer that the server side reads back and accepts.
#include "fuzz_check.h"
#include "nav/ntlm.h"

#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  using namespace quillet;
  namespace ntlm = nav::ntlm;
  // "KONTOR\ŁUKASZ" with "zażółć1": a domain, and letters beyond Latin-1 in name and password.
  static const std::string kUser = "KONTOR\\\xC5\x81UKASZ";
  static const std::string kPassword = "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"
                                       "1";
  const std::string text(fuzz::Text(aData, aSize));
  const std::optional<std::string> decoded = ntlm::Base64Decode(text);
  for (const std::string* message : {&text, decoded ? &*decoded : nullptr}) {
    if (!message)
      continue;
    const std::optional<ntlm::TChallenge> challenge = ntlm::ReadChallenge(*message);
    if (!challenge)
      continue;
    fuzz::Check(challenge->ServerChallenge.size() == 8, "a server challenge not of 8 bytes");
    const std::string answer = ntlm::AuthenticateMessage(*challenge, kUser, kPassword, {},
                                                         std::string(8, 'c'), 0x01DB000000000000);
    const std::optional<ntlm::TAuthenticate> read = ntlm::ReadAuthenticate(answer);
    fuzz::Check(read.has_value(), "our answer does not read back");
    fuzz::Check(read->Domain == "KONTOR" && read->User == "\xC5\x81UKASZ",
                "our answer names another user");
    fuzz::Check(ntlm::VerifyNtV2(*read, challenge->ServerChallenge, kPassword),
                "our answer is refused with the right password");
    fuzz::Check(!ntlm::VerifyNtV2(*read, challenge->ServerChallenge, "zazolc1"),
                "our answer is accepted with a wrong password");
  }
  return 0;
}
