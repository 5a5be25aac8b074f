/*
 * Checks how an authentication scheme is picked from the challenges a server offers, how the
 * refusal message is worded when none fits, and how a token is taken out of a challenge.
 * ChooseScheme and NoSchemeMessage are tested with and without a policy, and a change to the
 * accepted schemes affects both.
 */
#include "nav/auth_scheme.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::nav {
namespace {

// Preference, not position, decides: NTLM wins although Negotiate stands first, and Digest wins
// over Basic. Scheme names ignore case, and whatever follows the name has no influence on the
// choice.
TEST(AuthScheme, TheMostPreferredOfferedSchemeIsChosen) {
  struct TCase {
    std::vector<std::string> Offered;
    std::optional<TAuthScheme> Chosen;
  };
  const TCase cases[] = {
      {{"Negotiate", "NTLM"}, asNtlm},
      {{"Negotiate"}, asNegotiateNtlm},
      {{"negotiate abc="}, asNegotiateNtlm},
      {{"Basic realm=\"NAV\"", "Digest realm=\"NAV\", nonce=\"1\""}, asDigest},
      {{"basic realm=\"NAV\""}, asBasic},
      {{"Bearer"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ChooseScheme(c.Offered), c.Chosen) << testing::PrintToString(c.Offered);
}

// Challenge parameters are left out, so Bearer appears without its realm. An empty offer reads
// "keine".
TEST(AuthScheme, TheMessageNamesWhatNavOffersAndWhatItMustOffer) {
  EXPECT_EQ(NoSchemeMessage({"Bearer realm=\"x\"", "Mutual"}),
            "NAV verlangt eine Anmeldung, die Quillet nicht beherrscht (angeboten: Bearer, "
            "Mutual). Der NAV-Dienst muss NTLM, Digest oder Basic anbieten.");
  EXPECT_EQ(NoSchemeMessage({}),
            "NAV verlangt eine Anmeldung, die Quillet nicht beherrscht (angeboten: keine). Der "
            "NAV-Dienst muss NTLM, Digest oder Basic anbieten.");
}

// In naAuto a known realm turns Negotiate into Kerberos; otherwise NTLM is taken, inside Negotiate
// if it is not offered by itself. The other modes never fall back: naKerberos ignores an unknown
// realm and refuses NTLM, and naBasic refuses Digest.
TEST(AuthScheme, TheSettingAndTheRealmDecideWhichSchemesMayAnswer) {
  struct TCase {
    TAuthPolicy Policy;
    std::vector<std::string> Offered;
    std::optional<TAuthScheme> Chosen;
  };
  const TCase cases[] = {
      {{naAuto, true}, {"Negotiate", "NTLM"}, asKerberos},
      {{naAuto, true}, {"Negotiate"}, asKerberos},
      {{naAuto, true}, {"NTLM"}, asNtlm},
      {{naAuto, false}, {"Negotiate", "NTLM"}, asNtlm},
      {{naAuto, false}, {"Negotiate"}, asNegotiateNtlm},
      {{naKerberos, false}, {"Negotiate", "NTLM"}, asKerberos},
      {{naKerberos, true}, {"NTLM", "Basic realm=\"x\""}, std::nullopt},
      {{naNtlm, true}, {"Negotiate"}, asNegotiateNtlm},
      {{naNtlm, true}, {"Basic realm=\"x\""}, std::nullopt},
      {{naBasic, true}, {"Negotiate", "NTLM", "Basic realm=\"x\""}, asBasic},
      {{naBasic, true}, {"Digest realm=\"x\""}, std::nullopt},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ChooseScheme(c.Offered, c.Policy), c.Chosen)
        << static_cast<int>(c.Policy.Mode) << c.Policy.RealmKnown
        << testing::PrintToString(c.Offered);
  EXPECT_EQ(NoSchemeMessage({"NTLM"}, {naKerberos, true}),
            "NAV bietet keine Anmeldung an, die mit NAVAuthentication=Kerberos erlaubt ist "
            "(angeboten: NTLM). Der NAV-Dienst muss Kerberos anbieten.");
  // With a known realm Kerberos joins the list of acceptable schemes.
  EXPECT_THAT(NoSchemeMessage({"Bearer"}, {naAuto, true}),
              testing::EndsWith("muss Kerberos, NTLM, Digest oder Basic anbieten."));
}

// A scheme offered without a token gives nullopt, not an empty string.
TEST(AuthScheme, ChallengeTokensAreFoundByScheme) {
  EXPECT_EQ(TokenOf({"Negotiate", "NTLM TlRMTQ=="}, "ntlm"), "TlRMTQ==");
  EXPECT_EQ(TokenOf({"Negotiate", "NTLM"}, "NTLM"), std::nullopt);
}

} // namespace
} // namespace quillet::nav
