#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

// The one place that decides what a terminal sees of a failure and what the system log gets.
namespace quillet::env {

struct TEnvironmentRequest;

// Takes the detail of a failed request for the system log: the environment's code (empty for
// a built-in one), the request path and the exception's own message.
using TFailureLog =
    std::function<void(std::string_view aCode, std::string_view aPath, std::string_view aDetail)>;

// The text a terminal page shows for an exception: German, saying what the user can do, and
// never a file path, a NAV address or credentials. NAV's own fault texts are shown as NAV sent
// them.
std::string TerminalText(const std::exception& aError);

// Writes the detail of aError to the request's failure log (when it has one) and answers the
// text the terminal is shown.
std::string ReportFailure(const TEnvironmentRequest& aRequest, const std::exception& aError);

} // namespace quillet::env
