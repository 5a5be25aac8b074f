#include "nav/call_result.h"

#include "nav/errors.h"

namespace quillet::nav {

metrics::TNavResult NavCallResult(const std::exception& aError) {
  const std::optional<TNavFailure> kind = NavFailureOf(aError);
  if (!kind)
    return metrics::nrHttp;
  switch (*kind) {
  case nfUnreachable:
  case nfInterrupted:
  case nfCertificate:
    return metrics::nrUnreachable;
  case nfTimeout:
    return metrics::nrTimeout;
  // An unreadable answer is counted with the statuses that are no answer NAV meant to give.
  case nfHttpStatus:
  case nfUnreadable:
    return metrics::nrHttp;
  // NAV refused the credentials, or asks for an authentication they cannot answer.
  case nfCredentialsRefused:
  case nfAuthentication:
    return metrics::nrAuth;
  case nfFault:
  case nfSessionLost:
    return metrics::nrFault;
  // Refused before anything went to NAV.
  case nfValue:
    return metrics::nrRefusedInput;
  }
  return metrics::nrHttp;
}

} // namespace quillet::nav
