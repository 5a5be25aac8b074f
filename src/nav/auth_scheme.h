#pragma once

#include "nav/authentication.h"
#include "nav/connections.h"
#include "nav/soap.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::nav {

struct TSoapEndpoint;

// The call a scheme answers NAV's challenge for: HTTP exchanges on the call's one connection,
// and what NAV's last answer said.
class TAuthExchange {
public:
  virtual ~TAuthExchange() = default;
  // One request with aBody; aCurlAuth lets libcurl answer a challenge itself (CURLAUTH_*; 0:
  // not), aAuthorization is sent as the Authorization header when not empty.
  virtual THttpAnswer Perform(std::string_view aBody, unsigned long aCurlAuth,
                              const std::string& aAuthorization) = 0;
  // WWW-Authenticate values of the last answer.
  virtual const std::vector<std::string>& Challenges() const = 0;
  virtual const TSoapEndpoint& Endpoint() const = 0;
  virtual const std::string& Envelope() const = 0;
  virtual TNavConnection& Connection() = 0;
};

// One authentication scheme: the challenge name NAV offers it under, the name the messages give
// it, and how it answers (sends the call with the credentials). Whatever a scheme keeps per
// connection is in TNavConnection (Authenticated: connection-based schemes only).
struct TAuthSchemeEntry {
  TAuthScheme Scheme;
  std::string_view Offered;  // the challenge's scheme name, compared ignoring case
  std::string_view Name;     // as messages name it
  bool ConnectionBased;      // the handshake authenticates the connection, not one request
  TNavAuthentication Family; // the NAVAuthentication that allows it besides Auto (Auto: none)
  THttpAnswer (*Answer)(TAuthExchange& aExchange);
};

// The schemes that carry the entered credentials, most preferred first.
std::span<const TAuthSchemeEntry> AuthSchemes();

// The scheme name of a challenge ("Negotiate", "NTLM abc=", "Basic realm=...") and its token.
std::pair<std::string, std::string> SchemeOf(const std::string& aChallenge);
// Whether one of aChallenges is for aScheme.
bool Offers(const std::vector<std::string>& aChallenges, std::string_view aScheme);
// The token of the first challenge named aScheme that has one.
std::optional<std::string> TokenOf(const std::vector<std::string>& aChallenges,
                                   std::string_view aScheme);

// Which schemes a call may use: the setting, and whether the user's realm is known (Auto uses
// Kerberos only then).
struct TAuthPolicy {
  TNavAuthentication Mode = naAuto;
  bool RealmKnown = false;
  bool Allows(const TAuthSchemeEntry& aEntry) const;
};

// The most preferred scheme NAV offers among aChallenges that aPolicy allows; nullopt when none.
std::optional<TAuthScheme> ChooseScheme(const std::vector<std::string>& aChallenges,
                                        const TAuthPolicy& aPolicy = {});

// "NAV must offer ..." for NAV's offer aChallenges that no scheme aPolicy allows answers.
std::string NoSchemeMessage(const std::vector<std::string>& aChallenges,
                            const TAuthPolicy& aPolicy = {});

// A header value without the blanks and line end around it.
std::string_view Trimmed(std::string_view aText);

// One file each: how a scheme answers.
THttpAnswer AnswerKerberos(TAuthExchange& aExchange);
THttpAnswer AnswerBasic(TAuthExchange& aExchange);
THttpAnswer AnswerDigest(TAuthExchange& aExchange);
THttpAnswer AnswerNtlm(TAuthExchange& aExchange);
THttpAnswer AnswerNegotiateNtlm(TAuthExchange& aExchange);

} // namespace quillet::nav
