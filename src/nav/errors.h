#pragma once

#include <stdexcept>
#include <string>

namespace quillet::nav {

// Every failure of a NAV call derives from this.
class TNavError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The HTTP exchange failed: NAV answered with a status that is neither success nor a SOAP fault,
// or no answer came at all (StatusCode() is then 0). 401 means NAV refused the credentials.
class THttpError : public TNavError {
public:
  THttpError(int aStatusCode, const std::string& aMessage, bool aTimedOut = false)
      : TNavError(aMessage), fStatusCode(aStatusCode), fTimedOut(aTimedOut) {}
  int StatusCode() const { return fStatusCode; }
  // No answer came within the connect or call time limit.
  bool TimedOut() const { return fTimedOut; }

private:
  int fStatusCode;
  bool fTimedOut;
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
