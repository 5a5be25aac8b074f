#pragma once

#include "nav/soap.h"

#include <chrono>
#include <string>

namespace quillet::nav {

// Where and as whom one call goes.
struct TSoapEndpoint {
  std::string URL;
  std::string Username; // empty: no credentials are offered
  std::string Password;
  // Zero leaves libcurl's own limits: 300 s to connect, no limit for the whole call.
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds Timeout{std::chrono::seconds(120)};
};

// One SOAP POST with libcurl on a connection of its own: "Content-Type: text/xml;
// charset=utf-8", the SOAPAction header, and the credentials answered to whatever
// authentication NAV asks for. Throws THttpError (status 0) when no answer came.
THttpAnswer PostSoap(const TSoapEndpoint& aEndpoint, const std::string& aSoapAction,
                     const std::string& aEnvelope);

// A TSoapCall that posts to aEndpoint.
TSoapCall SoapCallTo(TSoapEndpoint aEndpoint);

} // namespace quillet::nav
