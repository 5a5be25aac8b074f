#pragma once

#include "admin/form_tokens.h"
#include "admin/guarded_environment.h"

#include <string>

namespace quillet::admin {

// "admin": the administrator's overview of the terminals. For every application environment
// the terminals with a session, the most recently active first, each logged-in one with a
// button "Abmelden" that ends its login. The page renews itself every 10 seconds. It never
// shows a password, a cookie value or a session ID in full: the first characters of the ID
// tell terminals apart, and the buttons name sessions by a random handle.
class TAdminEnvironment : public TGuardedEnvironment {
public:
  using TGuardedEnvironment::TGuardedEnvironment;

  // Terminals listed per environment; the others are only counted.
  static constexpr std::size_t kMaxListed = 200;

protected:
  void Answer(env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) override;

private:
  // Ends the login of the session with aHandle; returns the message for the page.
  std::string LogOutTerminal(const env::TEnvironmentRequest& aRequest, const std::string& aHandle,
                             bool& aFailed);

  TFormTokens fTokens;
};

} // namespace quillet::admin
