#pragma once

#include <exception>

namespace quillet::nav {

// What a failed NAV call of a logged-in terminal means for its login.
enum TLoginFault {
  lfNone,               // any other failure: the login stays
  lfSessionLost,        // NAV no longer knows the session (service restarted, session expired)
  lfCredentialsRefused, // NAV answered 401 to the stored credentials (password changed)
};

// The Handheld codeunit reports an unknown or expired session as a fault whose text speaks of
// the session ("Sitzung", "Handheld-Sitzung") as unknown, expired or missing; NAV itself answers
// 401 when it refuses the credentials.
TLoginFault ClassifyLoginFault(const std::exception& aError);

} // namespace quillet::nav
