// The NTLM pieces against published values (MD4 of RFC 1320, NTOWFv2 and the NTLMv2 answer of
// Microsoft's MS-NLMP worked examples), and a handshake that the server half accepts only with the
// right password and only as NTLMv2.
#include "nav/ntlm.h"

#include <gtest/gtest.h>

namespace quillet::nav::ntlm {
namespace {

std::string Hex(const std::string& aBytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (unsigned char c : aBytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

TEST(Ntlm, HashesMatchPublishedValues) {
  EXPECT_EQ(Hex(Md4("")), "31d6cfe0d16ae931b73c59d7e0c089c0");
  EXPECT_EQ(Hex(Md4("abc")), "a448017aaf21d8525fc10ae87aa6729d");
  EXPECT_EQ(Hex(Md4(Utf16Le("Password"))), "a4f49c406510bdcab6824ee7c30fd852");
  EXPECT_EQ(Hex(NtV2Hash("User", "Domain", "Password")), "0c868a403bfd7a93a3001ef22ef02e3f");
  // The user name is taken in upper case, also beyond ASCII.
  EXPECT_EQ(NtV2Hash("user", "Domain", "Password"), NtV2Hash("USER", "Domain", "Password"));
  EXPECT_EQ(NtV2Hash("j\xC3\xB6rg", "", "x"), NtV2Hash("J\xC3\x96RG", "", "x"));
  // Beyond Latin-1 too, as Windows does: "łukasz", "иван"; "ß" has no capital of one letter.
  EXPECT_EQ(NtV2Hash("\xC5\x82ukasz", "", "x"), NtV2Hash("\xC5\x81UKASZ", "", "x"));
  EXPECT_EQ(NtV2Hash("\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD", "", "x"),
            NtV2Hash("\xD0\x98\xD0\x92\xD0\x90\xD0\x9D", "", "x"));
  EXPECT_NE(NtV2Hash("stra\xC3\x9F"
                     "e",
                     "", "x"),
            NtV2Hash("STRASSE", "", "x"));
  EXPECT_EQ(Utf8FromUtf16Le(Utf16Le("Gr\xC3\xBC\xC3\x9F"
                                    "e \xF0\x9F\x93\xA6")),
            "Gr\xC3\xBC\xC3\x9F"
            "e \xF0\x9F\x93\xA6");
}

// The NTLMv2 and LMv2 responses of Microsoft's MS-NLMP worked example (user "User" of domain
// "Domain", password "Password", time 0, client challenge 8 × 0xAA, server "Server").
TEST(Ntlm, TheAuthenticateMessageMatchesThePublishedExample) {
  TChallenge challenge;
  challenge.Flags = kTargetInfo;
  challenge.ServerChallenge = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  const std::string domain = Utf16Le("Domain");
  const std::string server = Utf16Le("Server");
  challenge.TargetInfo = std::string("\x02\x00\x0c\x00", 4) + domain +
                         std::string("\x01\x00\x0c\x00", 4) + server + std::string(4, '\0');
  const std::optional<TAuthenticate> answer = ReadAuthenticate(AuthenticateMessage(
      challenge, "Domain\\User", "Password", "COMPUTER", std::string(8, '\xaa'), 0));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Hex(answer->NtResponse.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(Hex(answer->LmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(answer->Domain, "Domain");
  EXPECT_EQ(answer->User, "User");
  EXPECT_EQ(answer->Workstation, "COMPUTER");
}

TEST(Ntlm, TheServerAcceptsTheRightPasswordAsNtlmV2Only) {
  const std::string serverChallenge = "\x01\x23\x45\x67\x89\xab\xcd\xef";
  std::optional<TChallenge> challenge = ReadChallenge(ChallengeMessage(serverChallenge, "NAV"));
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->ServerChallenge, serverChallenge);
  EXPECT_FALSE(challenge->TargetInfo.empty());
  EXPECT_EQ(MessageType(NegotiateMessage()), 1);

  struct TCase {
    const char* User;
    const char* Password;
    bool Accepted;
  } cases[] = {{"ANNA", "geheim:1", true},
               {"KONTOR\\anna", "geheim:1", true},
               {"ANNA", "geheim", false},
               {"ANNA", "", false}};
  for (const TCase& c : cases) {
    std::string message = AuthenticateMessage(*challenge, c.User, c.Password, "TERMINAL",
                                              RandomBytes(8), FileTimeNow());
    std::optional<TAuthenticate> answer = ReadAuthenticate(message);
    ASSERT_TRUE(answer) << c.User;
    EXPECT_EQ(VerifyNtV2(*answer, serverChallenge, "geheim:1"), c.Accepted) << c.User;
  }
  std::optional<TAuthenticate> answer = ReadAuthenticate(
      AuthenticateMessage(*challenge, "KONTOR\\anna", "x", "", RandomBytes(8), FileTimeNow()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Domain, "KONTOR");
  EXPECT_EQ(answer->User, "anna");
  // Another server challenge: the same answer no longer fits.
  EXPECT_FALSE(VerifyNtV2(*answer, std::string(8, '\0'), "x"));
  // An NTLMv1 answer (24 bytes) is refused whatever it holds.
  answer->NtResponse = answer->NtResponse.substr(0, 24);
  EXPECT_FALSE(VerifyNtV2(*answer, serverChallenge, "x"));
  // Messages that point outside themselves are no messages.
  std::string broken = NegotiateMessage();
  broken[8] = 3;
  EXPECT_FALSE(ReadAuthenticate(broken));
  EXPECT_FALSE(ReadChallenge("NTLMSSP"));
  EXPECT_FALSE(Base64Decode("abc"));
  EXPECT_EQ(Base64Decode(Base64Encode("xy")), "xy");
}

} // namespace
} // namespace quillet::nav::ntlm
