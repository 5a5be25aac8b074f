/*
 * Holds a terminal's login (NAV session identifier, user name, protected password) and moves it to
 * and from the session file and the shared store. LogIn and LogOut change the fields as a group
 * under fLock, while the accessors hand out copies, so callers work on their own text after the
 * lock is released. LoggedInLocked is the one test of a complete login, and Disposable and
 * SharedIndex build on it.
 */
#include "app/login_data_session.h"

#include "app/password_scrambling.h"
#include "config/ini_file.h"

#include <mutex>

namespace quillet::app {

std::string NavSessionIndex(std::string_view aNavSessionID) {
  return "nav:" + std::string(aNavSessionID);
}

std::string TLoginDataSession::NavSessionID() const {
  std::lock_guard lock(fLock);
  return fNavSessionID;
}

std::string TLoginDataSession::CookieCheck() const {
  std::lock_guard lock(fLock);
  return fCookieCheck;
}

void TLoginDataSession::SetCookieCheck(std::string aToken) {
  std::lock_guard lock(fLock);
  fCookieCheck = std::move(aToken);
  Touch();
}

std::string TLoginDataSession::Username() const {
  std::lock_guard lock(fLock);
  return fUsername;
}

void TLoginDataSession::SetUsername(std::string aUsername) {
  std::lock_guard lock(fLock);
  fUsername = std::move(aUsername);
  Touch();
}

std::string TLoginDataSession::Password() const {
  std::lock_guard lock(fLock);
  return fPassword;
}

void TLoginDataSession::SetPassword(std::string aProtectedPassword) {
  std::lock_guard lock(fLock);
  fPassword = std::move(aProtectedPassword);
  Touch();
}

// Password() returns a copy and releases fLock, so the unprotecting runs outside the lock.
std::string TLoginDataSession::GetPasswordPlain() const {
  return UnprotectPassword(fPasswordKey, Password());
}

void TLoginDataSession::SetPasswordPlain(std::string_view aPlain) {
  SetPassword(ProtectPassword(fPasswordKey, aPlain));
}

// Needs less than LoggedIn: a user name with an empty password is persistent, yet does not count
// as logged in.
bool TLoginDataSession::Persistent() const {
  std::lock_guard lock(fLock);
  return !fUsername.empty();
}

bool TLoginDataSession::Disposable() const {
  std::lock_guard lock(fLock);
  return !LoggedInLocked() || !fCookieCheck.empty();
}

bool TLoginDataSession::LoggedIn() const {
  std::lock_guard lock(fLock);
  return LoggedInLocked();
}

bool TLoginDataSession::LoggedInLocked() const {
  return !fID.empty() && !fNavSessionID.empty() && !fUsername.empty() && !fPassword.empty();
}

// fCookieCheck is not touched here; a login awaiting its cookie gets its token through
// SetCookieCheck.
void TLoginDataSession::LogIn(std::string aID, std::string aNavSessionID, std::string aUsername,
                              std::string aProtectedPassword, env::TDateTime aCreatedAt) {
  std::lock_guard lock(fLock);
  fID = std::move(aID);
  fNavSessionID = std::move(aNavSessionID);
  fCreatedAt = aCreatedAt;
  fUsername = std::move(aUsername);
  fPassword = std::move(aProtectedPassword);
  Touch();
}

// Clearing fCookieCheck too keeps the token of an ended login from being matched later.
void TLoginDataSession::LogOut() {
  std::lock_guard lock(fLock);
  fNavSessionID.clear();
  fCookieCheck.clear();
  fUsername.clear();
  fPassword.clear();
  Touch();
}

void TLoginDataSession::DoLoad(const config::TIniFile& aIniFile, std::string_view aSection) {
  TSession::DoLoad(aIniFile, aSection);
  // The base class must load first, because fID is the default here: a section with ID "abc" and
  // no "NAVSessionID" gives the NAV session "abc".
  fNavSessionID = aIniFile.ReadString(aSection, "NAVSessionID", fID);
  fUsername = aIniFile.ReadString(aSection, "Username", "");
  fPassword = aIniFile.ReadString(aSection, "Password", "");
  fPageTokens.Load(aIniFile, aSection);
}

void TLoginDataSession::DoSave(config::TIniFile& aIniFile, std::string_view aSection) const {
  TSession::DoSave(aIniFile, aSection);
  // Without one, the file reads like one of the old files: the ID stands for the NAV session.
  if (!fNavSessionID.empty())
    aIniFile.WriteString(aSection, "NAVSessionID", fNavSessionID);
  aIniFile.WriteString(aSection, "Username", fUsername);
  aIniFile.WriteString(aSection, "Password", fPassword);
  fPageTokens.Save(aIniFile, aSection);
}

void TLoginDataSession::SaveShared(config::TIniFile& aIniFile, std::string_view aSection) const {
  std::lock_guard lock(fLock);
  aIniFile.WriteString(aSection, "CookieCheck", fCookieCheck);
}

// NAV session "42" of user "ANNA" gives the entry "nav:42" with the value "ANNA"; an incomplete
// login gives no entry.
env::TSharedIndex TLoginDataSession::SharedIndex() const {
  std::lock_guard lock(fLock);
  if (!LoggedInLocked())
    return {};
  return {{NavSessionIndex(fNavSessionID), fUsername}};
}

void TLoginDataSession::LoadShared(const config::TIniFile& aIniFile, std::string_view aSection) {
  std::lock_guard lock(fLock);
  // A missing key reads as empty, which means that no cookie check is pending.
  fCookieCheck = aIniFile.ReadString(aSection, "CookieCheck", "");
  Touch();
}

// The key has to be the one the stored passwords were protected with, since GetPasswordPlain
// unprotects them with it.
std::shared_ptr<env::TSession> TLoginDataSessions::NewSession() const {
  return std::make_shared<TLoginDataSession>(fPasswordKey);
}

} // namespace quillet::app
