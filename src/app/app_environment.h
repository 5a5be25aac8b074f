#pragma once

#include "app/login_data_session.h"
#include "app/one_time_tokens.h"
#include "app/password_scrambling.h"
#include "config/webserver_configuration.h"
#include "env/environments.h"
#include "env/session_environment.h"
#include "nav/dynamicsnav.h"
#include "nav/kerberos_tickets.h"
#include "platform/printer.h"
#include "render/print_path_map.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::app {

// Settings of section "Common" that every application environment uses; without a
// configuration, its defaults.
struct TAppCommonSettings {
  using TCommon = config::webserver::TCommon;
  std::uint32_t PasswordKey = TCommon::kDefaultPasswordKey;
  std::chrono::milliseconds NAVConnectTimeout{
      std::chrono::seconds(TCommon::kDefaultNAVConnectTimeout)};
  std::chrono::milliseconds NAVTimeout{std::chrono::seconds(TCommon::kDefaultNAVTimeout)};
  std::string NAVCAFile;
  // Kept connections to NAV, shared by every environment; null: one connection per call.
  std::shared_ptr<nav::TNavConnections> NAVConnections;
  // NAV authentication: the setting, the users' Kerberos tickets (null: no Kerberos) and NAV's
  // service principal.
  nav::TNavAuthentication NAVAuthentication = nav::naAuto;
  std::shared_ptr<nav::TKerberosTickets> KerberosTickets;
  std::string NAVServicePrincipal;
  // The sessions of every environment in Redis ("SessionStore", "RedisPassword"); null: the
  // session files.
  std::shared_ptr<env::TRedisSessionStore> SessionStore;

  // "PasswordKey", "NAVConnectTimeout", "NAVTimeout", "NAVCAFile", "NAVKeepAlive",
  // "NAVAuthentication", "KerberosRealm", "KerberosKDC", "NAVServicePrincipal", "SessionStore"
  // and "RedisPassword" of the configuration.
  // The shared session store reports to aEvents what no request's answer carries.
  static TAppCommonSettings From(const config::webserver::TConfiguration& aConfiguration,
                                 env::IServerEvents& aEvents);
};

// The environment a handheld terminal works with: login against NAV, NAV's app list with groups
// and a standard app, the screens of an app, leaving an app, logout, and jumps to other
// environments (optionally taking the login along). It also serves the environment's logo and
// style sheet, "logo-<name>" and "css-<name>" in the data folder.
class TAppEnvironment : public env::TSessionEnvironment {
public:
  // aEvents: where failures outside a request's answer are reported; it outlives the environment.
  TAppEnvironment(const env::TConfiguredEnvironmentSettings& aSettings, env::IServerEvents& aEvents,
                  const TAppCommonSettings& aCommon = {});

  // The registry's factory for configured sections.
  static env::TEnvironments::TFactory Factory(const TAppCommonSettings& aCommon,
                                              env::IServerEvents& aEvents);

  // A NAV client for this environment, with the session's ID and credentials.
  // Its NAV calls are counted in the environment's metrics and noted in the session's activity.
  std::unique_ptr<nav::TDynamicsNAV> CreateDynamicsNAV(const TLoginDataSession& aSession) const;

  // Pages carry a page token; repeated and stale posts are answered without NAV.
  bool ReplayProtection() const { return fReplayProtection; }

  enum TEndLoginResult : std::uint8_t { elrEnded, elrNavNotClosed, elrBusy };
  // Ends the session's login from outside the terminal's requests (the administrator's
  // overview) the way the terminal's own logout does. Waits at most aWait for a request of the
  // terminal that still runs, and does nothing when it still runs then (elrBusy).
  TEndLoginResult EndLogin(TLoginDataSession& aSession, std::chrono::milliseconds aWait);

  // The session a token of a jump with the login stands for, once; null when unknown, used,
  // expired or no longer logged in.
  std::shared_ptr<TLoginDataSession> RedeemShareToken(std::string_view aToken);

  env::RawUTF8 NAVWebserviceURI;
  env::RawUTF8 NAVWebserviceName;
  env::RawUTF8 NAVDefaultCompanyName;

protected:
  void CommandGet(const std::shared_ptr<env::TSession>& aSession,
                  env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) override;

private:
  void ResponseDataFile(std::string_view aPrefix, const env::TEnvironmentRequest& aRequest,
                        http::TResponse& aResponseInfo) const;
  // Login, app list or app step, once the terminal's request gate is held.
  void CommandSession(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                      http::TResponse& aResponseInfo);
  // CommandSession with the page tokens: a repeated post gets the first answer again, a post
  // from an older page is sent to the current page, which shows a notice, both without NAV; a
  // GET of an app's URL that does not start the app shows the current page without NAV.
  void CommandWithPageTokens(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                             http::TResponse& aResponseInfo);
  // Adds the notice the terminal's next page is to carry: that the outcome of its last input is
  // unknown (its form went to NAV in a run that was killed), or that its post was stale.
  void AddPendingNotice(TLoginDataSession& aSession, http::TResponse& aResponseInfo);
  // Where the page of this request is found again: the path, and the app list's group.
  std::string PageURL(const env::TEnvironmentRequest& aRequest) const;
  // After a failed NAV call: when NAV no longer knows the session or refuses the stored
  // credentials, the terminal's login ends and the login page says why (true); else false.
  bool EndLoginAfterNAVFault(TLoginDataSession& aSession, const std::exception& aError,
                             const env::TEnvironmentRequest& aRequest,
                             http::TResponse& aResponseInfo);
  // Closes the NAV session (a failure is logged, not shown: the terminal leaves anyway), ends
  // the login and sends the terminal to the login page.
  void LogOutTerminal(TLoginDataSession& aSession, nav::TDynamicsNAV& aClient,
                      http::TResponse& aResponseInfo);
  // A session the store removed by itself (age, cap) ended without a logout: its user's Kerberos
  // tickets go with it unless another login of this environment still uses them.
  void DropTicketsOfEnded(const env::TSession& aSession) const;
  // Closes the NAV session (a failure is logged; false then), ends the login, saves the store.
  bool CloseAndLogOut(TLoginDataSession& aSession, nav::TDynamicsNAV& aClient);
  void CommandLogin(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                    http::TResponse& aResponseInfo);
  void CommandApps(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                   http::TResponse& aResponseInfo);
  void CommandApp(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                  http::TResponse& aResponseInfo);
  void ResponseErrorSite(const env::TEnvironmentRequest& aRequest, std::string_view aMessage,
                         http::TResponse& aResponseInfo) const;

  struct TNAVLogin {
    bool Accepted = false; // the credentials passed the check and a NAV session was opened
    std::string SessionID; // NAV's identifier of the new session
    std::string Error;     // why opening the session failed after a successful check
  };
  // Checks credentials against NAV and opens a NAV session with them. Errors of the check itself
  // propagate; errors of opening the session are returned in Error.
  // A failure is reported for aRequest (system log) and its terminal text kept in Error.
  TNAVLogin OpenNAVSession(const env::TEnvironmentRequest& aRequest,
                           const TLoginDataSession& aSession, const std::string& aUsername,
                           const std::string& aPassword) const;
  // True when another session of this environment already holds the NAV session identifier
  // aID, other than a login of the same user.
  bool HeldByAnotherLogin(std::string_view aID, const TLoginDataSession& aSession,
                          std::string_view aUsername) const;
  // Takes over the login of another environment's session named by a one-time token; answers
  // with the redirect after the login (whether or not it succeeded). False: no such environment.
  bool TakeOverLogin(TLoginDataSession& aSession, const env::TEnvironmentRequest& aRequest,
                     http::TResponse& aResponseInfo);
  // Completes a login or takeover: the session gets a new identifier of its own (so a cookie
  // known before the login never carries it), and the terminal is redirected to the app list
  // with a token that tells, on arrival, whether its cookie came back.
  void CompleteLogin(TLoginDataSession& aSession, const std::string& aNavSessionID,
                     std::string aUsername, std::string aProtectedPassword,
                     http::TResponse& aResponseInfo);
  // The request after a login's redirect: notes that the cookie came back, or, when it did not
  // (the device keeps no cookies), ends that login at once and says so (true: answered).
  bool CheckCookieCameBack(TLoginDataSession& aSession, const env::TEnvironmentRequest& aRequest,
                           http::TResponse& aResponseInfo);

  // A one-time token of fShareTokens or fCookieChecks for the session aID, and its redemption;
  // with the shared session store they live there (kind aKind), so that the request that
  // redeems one may reach another server.
  std::string IssueToken(TOneTimeTokens& aTokens, const char* aKind, const std::string& aID);
  std::optional<std::string> RedeemToken(TOneTimeTokens& aTokens, const char* aKind,
                                         std::string_view aToken);
  // The login session aID: this server's own, or with the shared store the one stored there.
  std::shared_ptr<TLoginDataSession> FindLogin(const std::string& aID) const;

  TAppCommonSettings fCommon;
  render::TPrintPathMap fPrintPathMap;
  platform::TPrinter fPrinter; // the environment's prints share its connection to the scheduler
  bool fReplayProtection;      // from the environment's settings
  // "shareLoginSession" of a jump to another environment with the login: used once, within
  // seconds, by the environment jumped to.
  TOneTimeTokens fShareTokens{std::chrono::seconds(10)};
  // The logins whose terminals were redirected after the login, by the token of the redirect.
  TOneTimeTokens fCookieChecks{std::chrono::seconds(60)};
};

} // namespace quillet::app
