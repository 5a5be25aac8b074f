#pragma once

#include "nav/authentication.h"
#include "nav/connections.h"
#include "nav/soap.h"

#include <chrono>
#include <memory>
#include <string>

namespace quillet::nav {

class TKerberosTickets;

// Where and as whom one call goes.
struct TSoapEndpoint {
  std::string URL;
  std::string Username; // empty: no credentials are offered
  std::string Password;
  // "NAVConnectTimeout" and "NAVTimeout" of the configuration, which holds their defaults. Zero
  // leaves libcurl's own limits: 300 s to connect, no limit for the whole call.
  std::chrono::milliseconds ConnectTimeout{};
  std::chrono::milliseconds Timeout{};
  // False for calls NAV must not run twice: once their request has gone out on a connection
  // that then broke, they are not sent again.
  bool Repeatable = true;
  // PEM file with CA certificates NAV's HTTPS certificate may chain to, besides the system's.
  std::string CAFile;
  // Kept connections and remembered schemes; null: a connection of its own for this call.
  std::shared_ptr<TNavConnections> Connections;
  // Which schemes answer NAV ("NAVAuthentication").
  TNavAuthentication Authentication = naAuto;
  // The users' Kerberos tickets and the realm; null: Kerberos is not used.
  std::shared_ptr<TKerberosTickets> Kerberos;
  // NAV's service principal ("NAVServicePrincipal"); empty: HTTP/<host of URL>.
  std::string ServicePrincipal;
};

// One SOAP POST with libcurl: "Content-Type: text/xml; charset=utf-8", the SOAPAction header,
// and the credentials as NAV asks for them, by the table of schemes (auth_scheme.h): Kerberos
// with the entered user's own tickets, NTLM (also inside Negotiate), Digest, Basic; never a
// ticket of the host. Throws THttpError (status 0) when no answer came and TAuthSchemeError when
// NAV asks for an authentication the credentials cannot answer.
THttpAnswer PostSoap(const TSoapEndpoint& aEndpoint, const std::string& aSoapAction,
                     const std::string& aEnvelope);

// A TSoapCall that posts to aEndpoint; AppRequest and SessionInit are not repeatable.
TSoapCall SoapCallTo(TSoapEndpoint aEndpoint);

} // namespace quillet::nav
