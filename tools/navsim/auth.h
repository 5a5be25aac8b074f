#pragma once

#include "http/request.h"
#include "http/response.h"
#include "listener.h"
#include "scenario.h"

#include <optional>
#include <string>
#include <vector>

namespace quillet::navsim {

// How the simulated NAV service tier authenticates, as its credential type sets it up:
// - Basic: "NavUserPassword" behind HTTP Basic;
// - NegotiateNtlm: Windows authentication, offering "Negotiate" and "NTLM";
// - Ntlm: Windows authentication offering "NTLM" alone;
// - Negotiate: "Negotiate" alone, which takes NTLM messages inside it as Windows does;
// - Kerberos: "Negotiate" alone, refusing NTLM messages (a server that accepts only Kerberos).
// With a keytab, "Negotiate" also takes Kerberos (SPNEGO) tokens, as a Windows server in a
// domain does; each request carries its own token, and the answer carries the server's token
// for the client's mutual authentication.
enum class TAuthMode { Basic, NegotiateNtlm, Ntlm, Negotiate, Kerberos };

// "basic", "negotiate-ntlm", "ntlm", "negotiate", "kerberos"; throws for anything else.
TAuthMode AuthModeFromText(const std::string& aText);

// The outcome of checking one request.
struct TAuthResult {
  bool Accepted = false;
  std::string User;      // the name the client gave; empty when it gave none
  std::string Password;  // the scenario's password of an accepted user
  std::string Note;      // why the request was not accepted: "challenge", "handshake", "refused"
  std::string Principal; // the Kerberos client principal of the ticket, if any
};

// Checks the credentials of a request. NTLM runs the three-message handshake on the connection
// (negotiate → challenge → authenticate) and checks the NTLMv2 response against the scenario's
// password; a connection that passed stays authenticated for its later requests, as with
// Windows authentication. Answers that refuse the request are written into aResponse (401 with
// the challenges of the mode).
class TAuthenticator {
public:
  // aKeytab: accept Kerberos with the keys of this keytab (empty: not).
  TAuthenticator(TAuthMode aMode, std::vector<TUser> aUsers, std::string aKeytab = {});

  TAuthResult Check(const http::TRequest& aRequest, http::TResponse& aResponse,
                    TConnectionState& aConnection) const;
  // The plain challenge answer of the mode (also for failures on demand).
  void Challenge(http::TResponse& aResponse) const;

private:
  const TUser* FindUser(const std::string& aName) const;
  TAuthResult CheckBasic(const std::string& aCredentials, http::TResponse& aResponse) const;
  TAuthResult CheckNtlm(const std::string& aScheme, const std::string& aToken,
                        http::TResponse& aResponse, TConnectionState& aConnection) const;
  TAuthResult CheckKerberos(const std::string& aToken, http::TResponse& aResponse) const;

  const TAuthMode fMode;
  const std::string fKeytab;
  const std::vector<TUser> fUsers;
};

} // namespace quillet::navsim
