/*
 * Maps NAV operations and results to the fixed texts used as metric label values.
 */
#include "metrics/nav_call.h"

namespace quillet::metrics {

std::string_view NavOperationName(TNavOperation aOperation) {
  switch (aOperation) {
  case nopCompanies:
    return "Companies";
  case nopSessionInit:
    return "SessionInit";
  case nopSessionClose:
    return "SessionClose";
  case nopAppsGet:
    return "AppsGet";
  case nopAppRequest:
    return "AppRequest";
  }
  // Reached only by a number cast to the enum that matches no enumerator. A new enumerator needs
  // its own case above, or its samples get this label.
  return "unknown";
}

std::string_view NavResultName(TNavResult aResult) {
  switch (aResult) {
  case nrOk:
    return "ok";
  case nrUnreachable:
    return "unreachable";
  case nrTimeout:
    return "timeout";
  case nrHttp:
    return "http";
  case nrFault:
    return "fault";
  case nrAuth:
    return "auth";
  case nrRefusedInput:
    return "refused_input";
  }
  return "unknown";
}

} // namespace quillet::metrics
