/*
 * Plays the server side of Basic, NTLM and Kerberos sign-in for a simulated NAV. Check reads the
 * Authorization header and passes its token to CheckBasic, CheckNtlm or CheckKerberos, which
 * either return the user or fill the response with a 401. An NTLM handshake takes two requests on
 * one connection: the first leaves a challenge in TConnectionState, the second is verified against
 * it, and success stores the user there so that later requests need no header. CheckBasic and
 * CheckKerberos do not touch that state.
 */
#include "auth.h"

#include "http/ascii.h"
#include "nav/ntlm.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <stdexcept>

namespace quillet::navsim {

namespace {

namespace ntlm = nav::ntlm;

// The name a Windows-authenticated NAV reports for its server in the challenge.
constexpr const char* kTarget = "NAVSIM";

// Each challenge becomes a WWW-Authenticate line of its own, in the order given. The lines are
// appended, so custom headers set earlier stay.
void Unauthorized(http::TResponse& aResponse, const std::vector<std::string>& aChallenges) {
  aResponse.SetResponseNo(401);
  aResponse.ContentType = "text/html; charset=utf-8";
  aResponse.ContentText = "<html><body><h1>401 Unauthorized</h1></body></html>";
  for (const std::string& challenge : aChallenges)
    aResponse.CustomHeaders.push_back("WWW-Authenticate: " + challenge);
}

// "Scheme token" split at the first blank.
std::pair<std::string, std::string> SchemeAndToken(const std::string& aHeader) {
  auto blank = aHeader.find(' ');
  // A header without a blank is all scheme and has an empty token.
  if (blank == std::string::npos)
    return {aHeader, {}};
  std::string token = aHeader.substr(blank + 1);
  // Extra blanks before the token are dropped. If nothing but blanks is left, the search gives
  // npos and erase empties the token.
  token.erase(0, token.find_first_not_of(' '));
  return {aHeader.substr(0, blank), token};
}

} // namespace

// The comparison is exact and case-sensitive, and unknown text raises instead of falling back to
// some default mode.
TAuthMode AuthModeFromText(const std::string& aText) {
  if (aText == "basic")
    return TAuthMode::Basic;
  if (aText == "negotiate-ntlm")
    return TAuthMode::NegotiateNtlm;
  if (aText == "ntlm")
    return TAuthMode::Ntlm;
  if (aText == "negotiate")
    return TAuthMode::Negotiate;
  if (aText == "kerberos")
    return TAuthMode::Kerberos;
  throw std::runtime_error("unknown --auth " + aText + " (see --help)");
}

TAuthenticator::TAuthenticator(TAuthMode aMode, std::vector<TUser> aUsers, std::string aKeytab)
    : fMode(aMode), fKeytab(std::move(aKeytab)), fUsers(std::move(aUsers)) {}

// The first match wins. The pointer leads into fUsers, so it holds only as long as that vector is
// not changed.
const TUser* TAuthenticator::FindUser(const std::string& aName) const {
  for (const TUser& user : fUsers)
    if (SameUserName(user.Name, aName))
      return &user;
  return nullptr;
}

// The offer depends on the mode alone, not on what the client sent. Negotiate and Kerberos send
// the same line; they differ in whether Check lets an NTLM message through.
void TAuthenticator::Challenge(http::TResponse& aResponse) const {
  switch (fMode) {
  case TAuthMode::Basic:
    return Unauthorized(aResponse, {"Basic realm=\"NAV\""});
  case TAuthMode::NegotiateNtlm:
    return Unauthorized(aResponse, {"Negotiate", "NTLM"});
  case TAuthMode::Ntlm:
    return Unauthorized(aResponse, {"NTLM"});
  case TAuthMode::Negotiate:
  case TAuthMode::Kerberos:
    return Unauthorized(aResponse, {"Negotiate"});
  }
}

// When the result is false, the response already holds the 401. The fourth field tells why:
// "challenge" when no credentials came, "handshake" while NTLM is under way, "refused" after a
// failed attempt.
TAuthResult TAuthenticator::Check(const http::TRequest& aRequest, http::TResponse& aResponse,
                                  TConnectionState& aConnection) const {
  std::string authorization = aRequest.Header("Authorization");
  if (authorization.empty()) {
    // Windows authentication holds for the connection once the handshake has passed.
    if (!aConnection.User.empty())
      return {true, aConnection.User, aConnection.Password, {}, {}};
    Challenge(aResponse);
    return {false, {}, {}, "challenge", {}};
  }
  auto [scheme, token] = SchemeAndToken(authorization);
  if (fMode == TAuthMode::Basic) {
    if (!http::EqualsIgnoringCase(scheme, "Basic")) {
      Challenge(aResponse);
      return {false, {}, {}, "refused", {}};
    }
    return CheckBasic(token, aResponse);
  }
  // Basic has returned by now. NegotiateNtlm accepts both schemes, Ntlm only its own, and the
  // other two modes only Negotiate.
  bool ntlmOffered = fMode == TAuthMode::NegotiateNtlm || fMode == TAuthMode::Ntlm;
  bool negotiateOffered = fMode != TAuthMode::Ntlm;
  bool schemeOffered = (http::EqualsIgnoringCase(scheme, "NTLM") && ntlmOffered) ||
                       (http::EqualsIgnoringCase(scheme, "Negotiate") && negotiateOffered);
  // Negotiate can carry either kind of token, so the content decides: a message type other than 0
  // means NTLM.
  std::optional<std::string> message = ntlm::Base64Decode(token);
  bool ntlmMessage = message && ntlm::MessageType(*message) != 0;
  // Without a keytab such a token falls through and is refused, below in Kerberos mode or
  // otherwise by CheckNtlm, which sees type 0.
  if (schemeOffered && !ntlmMessage && !fKeytab.empty() &&
      http::EqualsIgnoringCase(scheme, "Negotiate"))
    return CheckKerberos(token, aResponse);
  // A Kerberos-only server understands no NTLM message, whatever it is wrapped in.
  if (!schemeOffered || fMode == TAuthMode::Kerberos) {
    // A refused attempt also ends an earlier sign-in on this connection, so a following request
    // without a header is challenged again.
    aConnection.NtlmChallenge.clear();
    aConnection.User.clear();
    aConnection.Password.clear();
    Challenge(aResponse);
    return {false, {}, {}, "refused", {}};
  }
  return CheckNtlm(scheme, token, aResponse, aConnection);
}

TAuthResult TAuthenticator::CheckBasic(const std::string& aCredentials,
                                       http::TResponse& aResponse) const {
  // "user:password", the password after the first colon.
  std::optional<std::string> decoded = ntlm::Base64Decode(aCredentials);
  // A failed decode is treated like a missing colon, so both end in the same refusal. "a:b:c"
  // gives the user a with the password b:c.
  auto colon = decoded ? decoded->find(':') : std::string::npos;
  if (colon == std::string::npos) {
    Challenge(aResponse);
    return {false, {}, {}, "refused", {}};
  }
  std::string name = decoded->substr(0, colon);
  const TUser* user = FindUser(name);
  if (!user || user->Password != decoded->substr(colon + 1)) {
    Challenge(aResponse);
    return {false, name, {}, "refused", {}};
  }
  return {true, name, user->Password, {}, {}};
}

TAuthResult TAuthenticator::CheckNtlm(const std::string& aScheme, const std::string& aToken,
                                      http::TResponse& aResponse,
                                      TConnectionState& aConnection) const {
  std::optional<std::string> message = ntlm::Base64Decode(aToken);
  int type = message ? ntlm::MessageType(*message) : 0;
  if (type == 1) {
    // A new handshake, also on a connection authenticated before.
    aConnection.User.clear();
    aConnection.Password.clear();
    // The third message is checked against exactly these 8 bytes and must come under the same
    // scheme, so both are kept on the connection.
    aConnection.NtlmChallenge = ntlm::RandomBytes(8);
    aConnection.NtlmScheme = aScheme;
    Unauthorized(aResponse,
                 {aScheme + " " +
                  ntlm::Base64Encode(ntlm::ChallengeMessage(aConnection.NtlmChallenge, kTarget))});
    return {false, {}, {}, "handshake", {}};
  }
  std::optional<ntlm::TAuthenticate> answer;
  // A type 3 message counts only while a challenge is pending; otherwise answer stays empty and is
  // refused below.
  if (type == 3 && !aConnection.NtlmChallenge.empty() &&
      http::EqualsIgnoringCase(aScheme, aConnection.NtlmScheme))
    answer = ntlm::ReadAuthenticate(*message);
  // The challenge is taken off the connection before the check, so it serves for one answer
  // whether that passes or fails. A moved-from string has no certain content, hence the clear.
  std::string challenge = std::move(aConnection.NtlmChallenge);
  aConnection.NtlmChallenge.clear();
  if (!answer) {
    Challenge(aResponse);
    return {false, {}, {}, "refused", {}};
  }
  const TUser* user = FindUser(answer->User);
  if (!user || !ntlm::VerifyNtV2(*answer, challenge, user->Password)) {
    Challenge(aResponse);
    return {false, answer->User, {}, "refused", {}};
  }
  // The connection keeps the name as configured, while this result returns it as the client sent
  // it.
  aConnection.User = user->Name;
  aConnection.Password = user->Password;
  return {true, answer->User, user->Password, {}, {}};
}

// Accepts a client that needs a single token: a context that is not complete after one step is
// refused.
TAuthResult TAuthenticator::CheckKerberos(const std::string& aToken,
                                          http::TResponse& aResponse) const {
  std::optional<std::string> token = ntlm::Base64Decode(aToken);
  if (!token) {
    Challenge(aResponse);
    return {false, {}, {}, "refused", {}};
  }
  OM_uint32 minor = 0;
  // The store points to this keytab and a replay cache beside it instead of the process defaults.
  // Its elements hold bare pointers into fKeytab and rcache, so both strings must outlive the
  // acquisition.
  const std::string rcache = "file2:" + fKeytab + ".rcache";
  gss_key_value_element_desc elements[] = {{"keytab", fKeytab.c_str()}, {"rcache", rcache.c_str()}};
  gss_key_value_set_desc store{2, elements};
  gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
  OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                          GSS_C_ACCEPT, &store, &credential, nullptr, nullptr);
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  gss_name_t client = GSS_C_NO_NAME;
  gss_buffer_desc input{token->size(), token->data()};
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  // Skipped if no credential was obtained; major then keeps the error and the principal stays
  // empty.
  if (!GSS_ERROR(major))
    major = gss_accept_sec_context(&minor, &context, credential, &input, GSS_C_NO_CHANNEL_BINDINGS,
                                   &client, nullptr, &output, nullptr, nullptr, nullptr);
  std::string principal;
  if (major == GSS_S_COMPLETE) {
    gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
    if (!GSS_ERROR(gss_display_name(&minor, client, &name, nullptr)))
      principal.assign(static_cast<const char*>(name.value), name.length);
    gss_release_buffer(&minor, &name);
  }
  // Copied before the buffer is released, because the reply is sent only after the user has been
  // found.
  std::string reply(static_cast<const char*>(output.value), output.length);
  // Success and failure both pass through these releases; the handles started out as null
  // constants, so they can be released even if nothing was acquired.
  gss_release_buffer(&minor, &output);
  gss_release_name(&minor, &client);
  gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
  gss_release_cred(&minor, &credential);
  // user@REALM is the scenario's user of that name (NAV maps the domain user to its NAV user).
  const TUser* user =
      principal.empty() ? nullptr : FindUser(principal.substr(0, principal.rfind('@')));
  // An empty principal, left by a failure above, ends in the same refusal as an unknown name. The
  // name is cut at the last @, and a principal without one is looked up whole.
  if (!user) {
    Challenge(aResponse);
    return {false, principal, {}, "refused", principal};
  }
  // The acceptor's token, if there is one, goes back with the successful answer so that the client
  // can verify the server in turn.
  if (!reply.empty())
    aResponse.CustomHeaders.push_back("WWW-Authenticate: Negotiate " + ntlm::Base64Encode(reply));
  return {true, user->Name, user->Password, {}, principal};
}

} // namespace quillet::navsim
