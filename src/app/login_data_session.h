#pragma once

#include "app/page_tokens.h"
#include "app/request_gate.h"
#include "env/session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillet::app {

// The shared store's index entry that names the user of a NAV session.
std::string NavSessionIndex(std::string_view aNavSessionID);

// A terminal session of an application environment: besides ID (the cookie, Quillet's own
// random identifier) and CreatedAt it keeps the NAV session identifier, the NAV user name and
// the password in its protected form, so that every NAV call of the terminal can be made with
// them. The plain password is never kept; GetPasswordPlain recovers it for a call.
class TLoginDataSession : public env::TSession {
public:
  explicit TLoginDataSession(std::uint32_t aPasswordKey) : fPasswordKey(aPasswordKey) {}

  // The session NAV opened at the login; every NAV call of the terminal names it. Never sent to
  // the terminal: how strong NAV makes it is NAV's business.
  std::string NavSessionID() const;

  std::string Username() const;
  void SetUsername(std::string aUsername);
  // The protected form (Base64 text); empty when not logged in or for an empty password.
  std::string Password() const;
  void SetPassword(std::string aProtectedPassword);

  std::string GetPasswordPlain() const;
  void SetPasswordPlain(std::string_view aPlain);

  // Logged in: ID, NAV session, user name and protected password are all non-empty.
  bool LoggedIn() const;
  // A session without a login can be dropped; its terminal just gets a new one. So can a login
  // whose cookie never came back.
  bool Disposable() const override;
  // The session file keeps the sessions that hold a user name: those logged in, and those NAV let
  // in without a password. A session at the login page or logged out lives in memory only.
  bool Persistent() const override;
  // Sets the fields of a login together, so no save sees half a login. aID is the session's new
  // own identifier (a login never keeps the one the terminal had before it).
  void LogIn(std::string aID, std::string aNavSessionID, std::string aUsername,
             std::string aProtectedPassword, env::TDateTime aCreatedAt);
  // Empties NAV session, user name and password; the ID stays.
  void LogOut();

  // A login whose cookie has not come back yet: the terminal was redirected after the login and
  // its next request will tell whether it keeps cookies. aToken names the login in that
  // redirect; empty once the cookie came back.
  std::string CookieCheck() const;
  void SetCookieCheck(std::string aToken);

  std::uint32_t PasswordKey() const { return fPasswordKey; }

  // "CookieCheck": the redirect after the login may reach another server.
  void SaveShared(config::TIniFile& aIniFile, std::string_view aSection) const override;
  // A logged-in session names its user under its NAV session ("nav:<NAV session id>"), so that
  // a login on any server finds whose NAV session an identifier NAV hands out is.
  env::TSharedIndex SharedIndex() const override;
  void LoadShared(const config::TIniFile& aIniFile, std::string_view aSection) override;

  // One request of the terminal at a time; the page tokens belong to the request inside.
  TRequestGate& RequestGate() { return fRequestGate; }
  TPageTokens& PageTokens() { return fPageTokens; }

protected:
  // "NAVSessionID", "Username" and "Password" after the base keys, then the page tokens, so that
  // a reload keeps double taps and stale posts away from NAV as before it. Files written before
  // the NAV session had a key of its own hold it as "ID" (the cookie was NAV's identifier then):
  // such sessions keep it as both, so their terminals stay logged in.
  void DoLoad(const config::TIniFile& aIniFile, std::string_view aSection) override;
  void DoSave(config::TIniFile& aIniFile, std::string_view aSection) const override;

private:
  // LoggedIn with fLock held.
  bool LoggedInLocked() const;

  const std::uint32_t fPasswordKey;
  std::string fNavSessionID;
  std::string fCookieCheck;
  std::string fUsername;
  std::string fPassword;
  TRequestGate fRequestGate;
  TPageTokens fPageTokens;
};

// The store of an application environment: every session it creates or loads is a
// TLoginDataSession protecting passwords with the given key.
class TLoginDataSessions : public env::TSessions {
public:
  explicit TLoginDataSessions(std::uint32_t aPasswordKey) : fPasswordKey(aPasswordKey) {}

  std::shared_ptr<env::TSession> NewSession() const override;
  std::uint32_t PasswordKey() const { return fPasswordKey; }

private:
  const std::uint32_t fPasswordKey;
};

} // namespace quillet::app
