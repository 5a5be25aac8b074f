#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillet::metrics {

// The NAV operations a terminal's requests call; the label values are NAV's operation names.
enum TNavOperation : std::uint8_t {
  nopCompanies, // the login check against the system service
  nopSessionInit,
  nopSessionClose,
  nopAppsGet,
  nopAppRequest,
};
inline constexpr std::size_t kNavOperationCount = 5;
std::string_view NavOperationName(TNavOperation aOperation);

// How a NAV call ended. Every kind but nrOk is an error kind of the metrics.
enum TNavResult : std::uint8_t {
  nrOk,
  nrUnreachable, // no answer: connection refused, name not found, connection dropped
  nrTimeout,     // no answer within NAVConnectTimeout / NAVTimeout
  nrHttp,        // an HTTP status that is neither success nor a SOAP fault, or an unreadable answer
  nrFault,       // a SOAP fault (NAV's own error text)
  nrAuth,        // 401: NAV refused the credentials
  // Not sent at all: a value NAV cannot be given (a character XML cannot carry). Counted as
  // refused input, never as a NAV error.
  nrRefusedInput,
};
inline constexpr std::size_t kNavResultCount = 7;
std::string_view NavResultName(TNavResult aResult);

// One finished NAV call.
struct TNavCall {
  TNavOperation Operation = nopCompanies;
  std::chrono::steady_clock::duration Duration{};
  TNavResult Result = nrOk;
};

} // namespace quillet::metrics
