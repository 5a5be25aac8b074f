/*
 * Picks the authentication scheme for a call from NAV's challenges and the policy, or words the
 * German message when none fits. One constant table drives both: ChooseScheme takes the first row
 * that the policy allows and NAV offers, and SchemeList names the allowed rows for
 * NoSchemeMessage, so choice and message follow the same rule. SchemeOf splits a challenge for the
 * other functions that read challenges. Nothing is kept between calls.
 */
#include "nav/auth_scheme.h"

#include "text/ascii.h"

#include <algorithm>
#include <array>

namespace quillet::nav {

using text::EqualsIgnoringCase;

namespace {

// In order of preference: Kerberos where it may be used (NTLM is on its way out of Windows
// domains), then NTLM on its own before NTLM inside Negotiate. libcurl's own Negotiate is never
// used: it answers with a Kerberos ticket of the host, never with the entered credentials.
constexpr std::array kSchemes{
    TAuthSchemeEntry{asKerberos, "Negotiate", "Kerberos", false, naKerberos, &AnswerKerberos},
    TAuthSchemeEntry{asNtlm, "NTLM", "NTLM", true, naNtlm, &AnswerNtlm},
    TAuthSchemeEntry{asNegotiateNtlm, "Negotiate", "NTLM", true, naNtlm, &AnswerNegotiateNtlm},
    TAuthSchemeEntry{asDigest, "Digest", "Digest", false, naAuto, &AnswerDigest},
    TAuthSchemeEntry{asBasic, "Basic", "Basic", false, naBasic, &AnswerBasic},
};

std::string_view ModeName(TNavAuthentication aMode) {
  switch (aMode) {
  case naKerberos:
    return "Kerberos";
  case naNtlm:
    return "NTLM";
  case naBasic:
    return "Basic";
  case naAuto:
    break;
  }
  return "Auto";
}

// "NTLM, Digest oder Basic": each name once, in the table's order.
std::string SchemeList(const TAuthPolicy& aPolicy) {
  std::vector<std::string_view> names;
  // NTLM has two rows with one Name, hence the search before adding. Auto without a known realm
  // skips Kerberos and gives "NTLM, Digest oder Basic"; naNtlm gives just "NTLM".
  for (const TAuthSchemeEntry& entry : kSchemes)
    if (aPolicy.Allows(entry) && std::find(names.begin(), names.end(), entry.Name) == names.end())
      names.push_back(entry.Name);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      list += i + 1 == names.size() ? " oder " : ", ";
    list += names[i];
  }
  return list;
}

} // namespace

std::string_view Trimmed(std::string_view aText) {
  while (!aText.empty() && (aText.front() == ' ' || aText.front() == '\t'))
    aText.remove_prefix(1);
  while (!aText.empty() && (aText.back() == ' ' || aText.back() == '\t' || aText.back() == '\r' ||
                            aText.back() == '\n'))
    aText.remove_suffix(1);
  return aText;
}

bool TAuthPolicy::Allows(const TAuthSchemeEntry& aEntry) const {
  // Digest's Family is naAuto, which equals no set mode, so any set mode rules Digest out; naNtlm
  // matches both NTLM rows.
  if (Mode != naAuto)
    return aEntry.Family == Mode;
  return aEntry.Family != naKerberos || RealmKnown;
}

std::span<const TAuthSchemeEntry> AuthSchemes() {
  return kSchemes;
}

std::pair<std::string, std::string> SchemeOf(const std::string& aChallenge) {
  auto blank = aChallenge.find(' ');
  if (blank == std::string::npos)
    return {aChallenge, {}};
  // Trimmed returns a view into the temporary substring, so the text is copied before that
  // temporary ends.
  return {aChallenge.substr(0, blank), std::string(Trimmed(aChallenge.substr(blank + 1)))};
}

bool Offers(const std::vector<std::string>& aChallenges, std::string_view aScheme) {
  for (const std::string& challenge : aChallenges)
    if (EqualsIgnoringCase(SchemeOf(challenge).first, aScheme))
      return true;
  return false;
}

std::optional<std::string> TokenOf(const std::vector<std::string>& aChallenges,
                                   std::string_view aScheme) {
  for (const std::string& offered : aChallenges) {
    auto [scheme, token] = SchemeOf(offered);
    // A bare "NTLM" offers the scheme but has no token, so the search goes on; Handshake tells the
    // two cases apart by asking Offers as well.
    if (EqualsIgnoringCase(scheme, aScheme) && !token.empty())
      return token;
  }
  return std::nullopt;
}

std::optional<TAuthScheme> ChooseScheme(const std::vector<std::string>& aChallenges,
                                        const TAuthPolicy& aPolicy) {
  // The table's order decides, not NAV's. For "Negotiate" and "NTLM" in Auto, a known realm gives
  // asKerberos, an unknown one asNtlm; "Negotiate" alone without a realm gives asNegotiateNtlm.
  for (const TAuthSchemeEntry& entry : kSchemes)
    if (aPolicy.Allows(entry) && Offers(aChallenges, entry.Offered))
      return entry.Scheme;
  return std::nullopt;
}

std::string NoSchemeMessage(const std::vector<std::string>& aChallenges,
                            const TAuthPolicy& aPolicy) {
  std::string offered;
  for (const std::string& challenge : aChallenges)
    offered += (offered.empty() ? "" : ", ") + SchemeOf(challenge).first;
  if (offered.empty())
    offered = "keine";
  // A set mode may be what rules out NAV's offer, so the message names the setting; in Auto there
  // is none to name.
  if (aPolicy.Mode != naAuto)
    return "NAV bietet keine Anmeldung an, die mit NAVAuthentication=" +
           std::string(ModeName(aPolicy.Mode)) + " erlaubt ist (angeboten: " + offered +
           "). Der NAV-Dienst muss " + SchemeList(aPolicy) + " anbieten.";
  return "NAV verlangt eine Anmeldung, die Quillet nicht beherrscht (angeboten: " + offered +
         "). Der NAV-Dienst muss " + SchemeList(aPolicy) + " anbieten.";
}

} // namespace quillet::nav
