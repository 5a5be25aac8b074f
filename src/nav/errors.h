#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace quillet::nav {

// Every failure of a NAV call derives from this. what() is fit for the terminal's page; Detail()
// adds what only the log should get (the endpoint, the transport's own reason).
class TNavError : public std::runtime_error {
public:
  explicit TNavError(const std::string& aMessage, std::string aDetail = {})
      : std::runtime_error(aMessage), fDetail(std::move(aDetail)) {}
  std::string Detail() const { return fDetail.empty() ? what() : what() + (" " + fDetail); }

  // The call's request may have reached NAV and NAV may have run it (a call NAV must not run
  // twice that failed after its request went out): the terminal must not be told to retry.
  bool OutcomeUnknown() const { return fOutcomeUnknown; }
  void MarkOutcomeUnknown() { fOutcomeUnknown = true; }

private:
  std::string fDetail;
  bool fOutcomeUnknown = false;
};

// Why no answer came from NAV.
enum class TTransportFailure {
  tfNone,        // NAV answered (with an HTTP status)
  tfUnreachable, // no connection, or it broke before an answer came
  tfTimeout,     // NAV did not answer within the time allowed
  tfCertificate, // NAV's HTTPS certificate was not accepted
  tfInterrupted, // the connection broke after the request was sent; whether NAV ran it is unknown
};
using enum TTransportFailure;

// The HTTP exchange failed: NAV answered with a status that is neither success nor a SOAP fault,
// or no answer came at all (StatusCode() is then 0 and Failure() says why). 401 means NAV
// refused the credentials.
class THttpError : public TNavError {
public:
  THttpError(int aStatusCode, const std::string& aMessage,
             TTransportFailure aFailure = tfUnreachable, std::string aDetail = {})
      : TNavError(aMessage, std::move(aDetail)), fStatusCode(aStatusCode),
        fFailure(aStatusCode != 0 ? tfNone : aFailure) {}
  int StatusCode() const { return fStatusCode; }
  TTransportFailure Failure() const { return fFailure; }
  // No answer came within the connect or call time limit.
  bool TimedOut() const { return fFailure == tfTimeout; }

private:
  int fStatusCode;
  TTransportFailure fFailure;
};

// NAV asks for an authentication that cannot carry the entered credentials (Kerberos only, or a
// scheme Quillet does not know). Not an HTTP error: the credentials were never checked.
class TAuthSchemeError : public TNavError {
public:
  using TNavError::TNavError;
};

// Kerberos could not get a ticket for the call (KDC not reachable, clocks apart, NAV's service
// principal unknown, password expired): the credentials were never shown to NAV.
class TKerberosError : public TAuthSchemeError {
public:
  using TAuthSchemeError::TAuthSchemeError;
};

// A value that XML 1.0 cannot carry (NUL and other control characters) was not sent.
class TValueError : public TNavError {
public:
  using TNavError::TNavError;
};

// NAV answered with a SOAP fault; what() is NAV's fault text, unchanged.
class TRemoteError : public TNavError {
public:
  TRemoteError(const std::string& aFaultString, const std::string& aFaultCode)
      : TNavError(aFaultString), fFaultCode(aFaultCode) {}
  const std::string& FaultCode() const { return fFaultCode; }

private:
  std::string fFaultCode;
};

// NAV's answer could not be read (not XML, no SOAP body, a value of the wrong form).
class TParseError : public TNavError {
public:
  using TNavError::TNavError;
};

} // namespace quillet::nav
