// NTLM with our own handshake, under the scheme name NAV offered: "NTLM", or "Negotiate", which
// libcurl cannot answer with the entered credentials (only with a Kerberos ticket of the host).
// Negotiate message with an empty body, the challenge from NAV, then the authenticate message
// with the body, all on one connection, which then stays authenticated for later calls.
// libcurl's own NTLM is not used: it widens each byte of user name and password to one UTF-16
// unit, so letters beyond Latin-1 could never log in.
#include "nav/auth_scheme.h"
#include "nav/errors.h"
#include "nav/ntlm.h"
#include "nav/transport.h"

namespace quillet::nav {

namespace {

THttpAnswer Handshake(TAuthExchange& aExchange, const std::string& aScheme) {
  TNavConnection& connection = aExchange.Connection();
  if (connection.Authenticated) {
    THttpAnswer answer = aExchange.Perform(aExchange.Envelope(), 0, {});
    if (answer.Status != 401)
      return answer;
    connection.Authenticated = false; // NAV closed it and we got a new one
  }
  THttpAnswer challenge =
      aExchange.Perform({}, 0, aScheme + " " + ntlm::Base64Encode(ntlm::NegotiateMessage()));
  std::optional<ntlm::TChallenge> parsed;
  if (std::optional<std::string> token = TokenOf(aExchange.Challenges(), aScheme))
    if (std::optional<std::string> message = ntlm::Base64Decode(*token))
      parsed = ntlm::ReadChallenge(*message);
  if (challenge.Status != 401)
    return challenge;
  // NAV no longer offers the scheme at all (its credential type was changed while Quillet
  // ran): the caller answers the scheme NAV asks for now.
  if (!parsed && !Offers(aExchange.Challenges(), aScheme))
    return challenge;
  const TSoapEndpoint& endpoint = aExchange.Endpoint();
  if (!parsed)
    throw TAuthSchemeError(
        "NAV nimmt nur Kerberos-Anmeldungen an (Windows-Anmeldung ohne NTLM). Quillet meldet "
        "sich mit dem eingegebenen Benutzer an und braucht dafür einen Kerberos-Bereich oder "
        "NTLM: KerberosRealm einstellen, am NAV-Dienst NTLM zulassen oder die Anmeldeart "
        "NavUserPassword verwenden.",
        "(" + endpoint.URL + ")");
  std::string authenticate = ntlm::AuthenticateMessage(
      *parsed, endpoint.Username, endpoint.Password, {}, ntlm::RandomBytes(8), ntlm::FileTimeNow());
  THttpAnswer answer =
      aExchange.Perform(aExchange.Envelope(), 0, aScheme + " " + ntlm::Base64Encode(authenticate));
  connection.Authenticated = answer.Status != 401;
  return answer;
}

} // namespace

THttpAnswer AnswerNtlm(TAuthExchange& aExchange) {
  return Handshake(aExchange, "NTLM");
}

THttpAnswer AnswerNegotiateNtlm(TAuthExchange& aExchange) {
  return Handshake(aExchange, "Negotiate");
}

} // namespace quillet::nav
