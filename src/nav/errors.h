#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillet::nav {

// What a failed NAV call met. The kind is decided where the error is raised (each error class
// below fixes it, or its raiser names it); everything a failure shows, the terminal's text, the
// end of a login, the metrics, is read from it and nowhere guessed again.
enum class TNavFailure : std::uint8_t {
  nfUnreachable,        // no connection, or it broke before an answer came
  nfTimeout,            // NAV did not answer within the time allowed
  nfInterrupted,        // the connection broke after the request was sent; whether NAV ran it is
                        // unknown
  nfCertificate,        // NAV's HTTPS certificate was not accepted
  nfHttpStatus,         // NAV answered with a status that is neither success nor a SOAP fault
  nfCredentialsRefused, // NAV refused the credentials (401), or the Kerberos KDC did
  nfAuthentication,     // the credentials cannot be given in the authentication NAV asks for
  nfFault,              // NAV answered with a SOAP fault
  nfSessionLost,        // NAV's fault says it no longer knows the session
  nfUnreadable,         // NAV's answer could not be read
  nfValue,              // a value NAV cannot be given was not sent
};
using enum TNavFailure;

// Every failure of a NAV call derives from this. what() is fit for the terminal's page; Detail()
// adds what only the log should get (the endpoint, the transport's own reason).
class TNavError : public std::runtime_error {
public:
  TNavError(TNavFailure aKind, const std::string& aMessage, std::string aDetail = {})
      : std::runtime_error(aMessage), fKind(aKind), fDetail(std::move(aDetail)) {}
  TNavFailure Kind() const { return fKind; }
  std::string Detail() const { return fDetail.empty() ? what() : what() + (" " + fDetail); }

  // The call's request may have reached NAV and NAV may have run it (a call NAV must not run
  // twice that failed after its request went out): the terminal must not be told to retry.
  bool OutcomeUnknown() const { return fOutcomeUnknown; }
  void MarkOutcomeUnknown() { fOutcomeUnknown = true; }

private:
  TNavFailure fKind;
  std::string fDetail;
  bool fOutcomeUnknown = false;
};

// The kind of aError when it is a failed NAV call; nothing for any other exception.
std::optional<TNavFailure> NavFailureOf(const std::exception& aError);

// The HTTP exchange failed: NAV answered with a status that is neither success nor a SOAP fault
// (401: NAV refused the credentials), or no answer came at all (StatusCode() is then 0, and the
// raiser names the kind: unreachable, time-out, interrupted or certificate).
class THttpError : public TNavError {
public:
  // NAV answered with aStatusCode (0, no answer, counts as unreachable).
  THttpError(int aStatusCode, const std::string& aMessage, std::string aDetail = {})
      : TNavError(KindOfStatus(aStatusCode), aMessage, std::move(aDetail)),
        fStatusCode(aStatusCode) {}
  // No answer came, for the reason aNoAnswer.
  THttpError(TNavFailure aNoAnswer, const std::string& aMessage, std::string aDetail = {})
      : TNavError(aNoAnswer, aMessage, std::move(aDetail)), fStatusCode(0) {}
  int StatusCode() const { return fStatusCode; }

private:
  static TNavFailure KindOfStatus(int aStatusCode) {
    if (aStatusCode == 0)
      return nfUnreachable;
    return aStatusCode == 401 ? nfCredentialsRefused : nfHttpStatus;
  }

  int fStatusCode;
};

// NAV asks for an authentication that cannot carry the entered credentials (Kerberos only, or a
// scheme Quillet does not know). Not an HTTP error: the credentials were never checked.
class TAuthSchemeError : public TNavError {
public:
  explicit TAuthSchemeError(const std::string& aMessage, std::string aDetail = {})
      : TNavError(nfAuthentication, aMessage, std::move(aDetail)) {}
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
  explicit TValueError(const std::string& aMessage, std::string aDetail = {})
      : TNavError(nfValue, aMessage, std::move(aDetail)) {}
};

// NAV answered with a SOAP fault; what() is NAV's fault text, unchanged. A fault whose text
// speaks of the session ("Sitzung", "Handheld-Sitzung") as unknown, expired or missing is how
// the Handheld codeunit reports a session it no longer knows: its kind is nfSessionLost.
class TRemoteError : public TNavError {
public:
  TRemoteError(const std::string& aFaultString, const std::string& aFaultCode);
  const std::string& FaultCode() const { return fFaultCode; }

private:
  std::string fFaultCode;
};

// NAV's answer could not be read (not XML, no SOAP body, a value of the wrong form).
class TParseError : public TNavError {
public:
  explicit TParseError(const std::string& aMessage, std::string aDetail = {})
      : TNavError(nfUnreadable, aMessage, std::move(aDetail)) {}
};

} // namespace quillet::nav
