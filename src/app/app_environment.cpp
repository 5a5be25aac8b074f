#include "app/app_environment.h"

#include "app/site_applications.h"
#include "app/site_login.h"
#include "app/step_effects.h"
#include "app/step_variables.h"
#include "config/folders.h"
#include "config/ini_file.h"
#include "config/webserver_configuration.h"
#include "env/folder_file.h"
#include "env/request_failure.h"
#include "http/cookies.h"
#include "http/params.h"
#include "http/path_segment.h"
#include "http/request.h"
#include "http/response.h"
#include "metrics/environment_metrics.h"
#include "nav/errors.h"
#include "nav/kerberos_names.h"
#include "platform/random.h"
#include "render/nav_controls.h"
#include "render/template_builder.h"
#include "text/ascii.h"
#include "text/log_line.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace quillet::app {
namespace {

const http::TParams cNoParams;

constexpr const char* kSessionLost = "Die Sitzung ist abgelaufen. Bitte neu anmelden.";
constexpr const char* kCredentialsRefused =
    "Die Anmeldung bei NAV wurde abgelehnt. Bitte neu anmelden.";
constexpr const char* kStalePage = "Diese Seite war nicht mehr aktuell. Bitte erneut eingeben.";
constexpr const char* kOutcomeUnknown =
    "Ob NAV die letzte Eingabe ausgeführt hat, ist unbekannt; bitte das Ergebnis prüfen.";
constexpr const char* kNoCookies =
    "Dieses Gerät nimmt keine Cookies an. Bitte Cookies im Browser erlauben und neu anmelden.";
// The parameter of the redirect after a login that names the login (a one-time token).
constexpr std::string_view kCookieCheckField = "system-cookie-check";

const http::TParams& ParamsOf(const env::TEnvironmentRequest& aRequest) {
  return aRequest.Params ? *aRequest.Params : cNoParams;
}

using text::EqualsIgnoringCase;

// The notice of the login page a failed NAV call of a logged-in terminal ends with: NAV no
// longer knows its session, or refuses its stored credentials (the password was changed).
// Null for any other failure: the login stays.
const char* LoginEndNotice(const std::exception& aError) {
  const std::optional<nav::TNavFailure> kind = nav::NavFailureOf(aError);
  if (kind == nav::nfSessionLost)
    return kSessionLost;
  if (kind == nav::nfCredentialsRefused)
    return kCredentialsRefused;
  return nullptr;
}

// Values that go into a redirect's location. Characters that would end the header, change the
// host ("//") or the structure of the URL are percent-encoded, with aBeyondAscii also the bytes
// beyond ASCII; everything else stays as it is.
std::string Escape(std::string_view aValue, std::string_view aSpecial, bool aBeyondAscii = false) {
  static const char* const digits = "0123456789ABCDEF";
  std::string result;
  for (char c : aValue) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || (aBeyondAscii && byte >= 0x80) ||
        aSpecial.find(c) != std::string_view::npos) {
      result += '%';
      result += digits[byte >> 4];
      result += digits[byte & 15];
    } else {
      result += c;
    }
  }
  return result;
}

// A code as a path segment the way a browser sends it back: percent-encoded, "%" included, so
// that decoding the segment gives the code again.
std::string PathSegment(std::string_view aValue) {
  return Escape(aValue, "/\\?#%\"<>`{}", true);
}

std::string QueryValue(std::string_view aValue) {
  return Escape(aValue, "/\\?#&+%=");
}

// Decimal number of the app list's input; text that is not a number counts as 0.
long ChoiceNumber(std::string_view aInput) {
  if (!aInput.empty() && aInput.front() == '+')
    aInput.remove_prefix(1);
  long number = 0;
  const auto [end, error] = std::from_chars(aInput.data(), aInput.data() + aInput.size(), number);
  if (aInput.empty() || error != std::errc() || end != aInput.data() + aInput.size())
    return 0;
  return number;
}

// Texts that cannot be kept in a session file or a cookie (line breaks, other control
// characters, overlong values) never become a user name, a password or a session identifier.
bool HasControlCharacter(std::string_view aText) {
  for (char c : aText)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return true;
  return false;
}

// A value the session file keeps exactly: one line, within the length an INI value may have.
bool Storable(std::string_view aText) {
  return aText.size() <= config::TIniFile::MaxValueLength && !HasControlCharacter(aText);
}

// The page tokens a post carried.
struct TPostedTokens {
  std::size_t Count = 0;
  std::string First;
};

// Takes the page tokens out of the parameters (they are never passed on), in one pass: a body of
// a million tokens costs no more than its reading.
TPostedTokens TakePageTokens(http::TParams& aParams) {
  TPostedTokens tokens;
  std::erase_if(aParams.Items(), [&tokens](const http::TParam& aParam) {
    if (!env::IsPageToken(aParam))
      return false;
    if (tokens.Count++ == 0)
      tokens.First = aParam.Value;
    return true;
  });
  return tokens;
}

bool UsableSessionID(std::string_view aID) {
  if (aID.empty() || !Storable(aID))
    return false;
  return aID.find_first_of(" \";,\\") == std::string_view::npos;
}

// What the administrator's overview calls the screen: the first heading NAV sent, if any.
std::string ScreenTitle(const nav::TDynamicsNAVControls& aControls) {
  for (const auto& control : aControls)
    if (control->Typ == nav::dnctHeader)
      return control->Caption;
  return {};
}

} // namespace

TAppCommonSettings TAppCommonSettings::From(const config::webserver::TConfiguration& aConfiguration,
                                            env::IServerEvents& aEvents) {
  TAppCommonSettings settings;
  const config::webserver::TCommon& common = aConfiguration.Common();
  settings.PasswordKey = common.PasswordKey();
  settings.NAVConnectTimeout = std::chrono::seconds(common.NAVConnectTimeout());
  settings.NAVTimeout = std::chrono::seconds(common.NAVTimeout());
  settings.NAVCAFile = common.NAVCAFile();
  // Deliberately kept connections: a call on a kept, authenticated connection costs one round
  // trip instead of a connect, a probe and (with NTLM) a handshake. NAVKeepAlive=0 gives every
  // call a connection of its own that ends with it.
  settings.NAVConnections = std::make_shared<nav::TNavConnections>(common.NAVKeepAlive());
  settings.NAVAuthentication = common.NAVAuthentication();
  if (settings.NAVAuthentication == nav::naAuto || settings.NAVAuthentication == nav::naKerberos)
    settings.KerberosTickets =
        std::make_shared<nav::TKerberosTickets>(common.KerberosRealm(), common.KerberosKDC());
  settings.NAVServicePrincipal = common.NAVServicePrincipal();
  if (const std::string store = common.SessionStore(); !store.empty())
    settings.SessionStore = std::make_shared<env::TRedisSessionStore>(
        std::make_unique<redis::TRedisClient>(redis::TRedisAddress::Parse(store),
                                              common.RedisPassword()),
        env::TSessions::MaxAge, aEvents);
  return settings;
}

TAppEnvironment::TAppEnvironment(const env::TConfiguredEnvironmentSettings& aSettings,
                                 env::IServerEvents& aEvents, const TAppCommonSettings& aCommon)
    : TSessionEnvironment(std::make_unique<TLoginDataSessions>(aCommon.PasswordKey), aEvents),
      NAVWebserviceURI(aSettings.NAVWebserviceURI), NAVWebserviceName(aSettings.NAVWebserviceName),
      NAVDefaultCompanyName(aSettings.NAVDefaultCompanyName), fCommon(aCommon),
      fPrintPathMap(aSettings.PrintPathMap), fReplayProtection(aSettings.ReplayProtection) {
  AssignSettings(aSettings);
  if (fCommon.KerberosTickets)
    Sessions().SetEndedHandler(
        [this](const env::TSession& aSession) { DropTicketsOfEnded(aSession); });
  // A server that died holding a terminal's lock held it at most for one NAV call.
  if (aCommon.SessionStore)
    UseSharedStore(aCommon.SessionStore, aCommon.NAVTimeout + redis::TRedisClient::DefaultTimeout);
}

env::TEnvironments::TFactory TAppEnvironment::Factory(const TAppCommonSettings& aCommon,
                                                      env::IServerEvents& aEvents) {
  return [aCommon, &aEvents](const env::TConfiguredEnvironmentSettings& aSettings) {
    return std::make_unique<TAppEnvironment>(aSettings, aEvents, aCommon);
  };
}

std::unique_ptr<nav::TDynamicsNAV>
TAppEnvironment::CreateDynamicsNAV(const TLoginDataSession& aSession) const {
  auto client = std::make_unique<nav::TDynamicsNAV>();
  client->SetWebserviceURI(NAVWebserviceURI);
  client->SetWebserviceName(NAVWebserviceName);
  client->SetDefaultCompanyName(NAVDefaultCompanyName);
  client->SetConnectTimeout(fCommon.NAVConnectTimeout);
  client->SetTimeout(fCommon.NAVTimeout);
  client->SetCAFile(fCommon.NAVCAFile);
  client->SetConnections(fCommon.NAVConnections);
  client->SetAuthentication(fCommon.NAVAuthentication);
  client->SetKerberos(fCommon.KerberosTickets);
  client->SetServicePrincipal(fCommon.NAVServicePrincipal);
  client->SetSessionID(aSession.NavSessionID());
  client->SetUsername(aSession.Username());
  client->SetPassword(aSession.GetPasswordPlain());
  client->SetCallObserver(
      [counters = Metrics, &activity = aSession.Activity()](const metrics::TNavCall& aCall) {
        if (counters)
          counters->RecordNavCall(aCall);
        activity.NoteNavCall(aCall);
      });
  return client;
}

std::string TAppEnvironment::IssueToken(TOneTimeTokens& aTokens, const char* aKind,
                                        const std::string& aID) {
  env::TRedisSessionStore* shared = SharedStore();
  if (!shared)
    return aTokens.Issue(aID);
  std::string token = TPageTokens::NewToken();
  shared->PutToken(Code, aKind, token, aID,
                   std::chrono::duration_cast<std::chrono::milliseconds>(aTokens.Lifetime()));
  return token;
}

std::optional<std::string> TAppEnvironment::RedeemToken(TOneTimeTokens& aTokens, const char* aKind,
                                                        std::string_view aToken) {
  env::TRedisSessionStore* shared = SharedStore();
  if (!shared)
    return aTokens.Redeem(aToken);
  return shared->TakeToken(Code, aKind, std::string(aToken));
}

std::shared_ptr<TLoginDataSession> TAppEnvironment::FindLogin(const std::string& aID) const {
  if (SharedStore())
    return std::dynamic_pointer_cast<TLoginDataSession>(SharedSession(aID));
  return std::dynamic_pointer_cast<TLoginDataSession>(Sessions().Find(aID));
}

std::shared_ptr<TLoginDataSession> TAppEnvironment::RedeemShareToken(std::string_view aToken) {
  const std::optional<std::string> id = RedeemToken(fShareTokens, "share", aToken);
  if (!id)
    return nullptr;
  auto session = FindLogin(*id);
  return session && session->LoggedIn() ? session : nullptr;
}

TAppEnvironment::TEndLoginResult TAppEnvironment::EndLogin(TLoginDataSession& aSession,
                                                           std::chrono::milliseconds aWait) {
  if (SharedStore()) {
    // The terminal may be served by another server: its lock and record are in the store.
    TEndLoginResult result = elrEnded;
    const TSharedChange change = ChangeShared(aSession.ID(), aWait, [&](env::TSession& aStored) {
      auto& stored = static_cast<TLoginDataSession&>(aStored);
      if (stored.LoggedIn() && !CloseAndLogOut(stored, *CreateDynamicsNAV(stored)))
        result = elrNavNotClosed;
    });
    return change == scBusy ? elrBusy : result;
  }
  const TRequestGate::TEntry entry = aSession.RequestGate().Enter(aWait);
  if (!entry.owns_lock())
    return elrBusy;
  if (!aSession.LoggedIn())
    return elrEnded; // the terminal logged out meanwhile
  return CloseAndLogOut(aSession, *CreateDynamicsNAV(aSession)) ? elrEnded : elrNavNotClosed;
}

void TAppEnvironment::CommandGet(const std::shared_ptr<env::TSession>& aSession,
                                 env::TEnvironmentRequest& aRequest,
                                 http::TResponse& aResponseInfo) {
  auto* session = dynamic_cast<TLoginDataSession*>(aSession.get());
  if (!session)
    throw std::logic_error("An application environment got a session without login data");

  if (aRequest.Document.starts_with("logo-")) {
    ResponseDataFile("logo-", aRequest, aResponseInfo);
    return;
  }
  if (aRequest.Document.starts_with("css-")) {
    ResponseDataFile("css-", aRequest, aResponseInfo);
    return;
  }

  // A request that waited as long as NAV may take for one call would otherwise wait behind a
  // hanging one without end.
  const TRequestGate::TEntry entry = session->RequestGate().Enter(fCommon.NAVTimeout);
  if (!entry.owns_lock()) {
    ResponseNoCache(aResponseInfo);
    // A token that never becomes current: the page's buttons lead to the page that is current
    // once the earlier input is done, instead of acting on a screen the terminal has not seen.
    if (fReplayProtection)
      aRequest.PageToken = TPageTokens::NewToken();
    ResponseErrorSite(aRequest, kStillBusy, aResponseInfo);
    return;
  }
  if (fReplayProtection)
    CommandWithPageTokens(*session, aRequest, aResponseInfo);
  else
    CommandSession(*session, aRequest, aResponseInfo);
}

std::string TAppEnvironment::PageURL(const env::TEnvironmentRequest& aRequest) const {
  std::string path = "/" + Code + "/";
  if (aRequest.IdInfo) {
    path = aRequest.IdInfo->URI;
  } else {
    for (const std::string& segment : aRequest.Path)
      path += segment + "/";
  }
  // The app list shows the group it was asked for; a form's values are no part of a page's URL.
  const std::string group = ParamsOf(aRequest).Value("groupcode");
  return aRequest.Path.empty() && !group.empty() ? path + "?groupcode=" + QueryValue(group) : path;
}

void TAppEnvironment::CommandWithPageTokens(TLoginDataSession& aSession,
                                            env::TEnvironmentRequest& aRequest,
                                            http::TResponse& aResponseInfo) {
  TPageTokens& tokens = aSession.PageTokens();
  const std::string url = PageURL(aRequest);
  const bool loggedIn = aSession.LoggedIn();
  bool postedCurrent = false;
  std::string digest;
  const TPostedTokens posted = aRequest.Params ? TakePageTokens(*aRequest.Params) : TPostedTokens{};
  // The server was killed while a form of this terminal was at NAV, or before the session file
  // learnt of an answered one: whatever page the terminal sends from, this run cannot tell a
  // repetition from a new input. Nothing goes to NAV before the terminal has been told.
  if (posted.Count > 0 && loggedIn && !aRequest.Path.empty() && SentInLastRun(aSession)) {
    ResponseNoCache(aResponseInfo);
    const std::string current = tokens.CurrentURL();
    const std::string home = "/" + Code + "/";
    aResponseInfo.Redirect(current.starts_with(home) ? current : home);
    return;
  }
  if (posted.Count > 0) {
    const std::string target =
        aRequest.IdInfo ? aRequest.IdInfo->URI + "?" + aRequest.IdInfo->Query : url;
    digest = TPageTokens::Digest(target, ParamsOf(aRequest));
    // A form carries one token: a post with more is no page's post.
    const TPageTokens::TTokenKind kind =
        posted.Count == 1 ? tokens.Classify(posted.First, digest) : TPageTokens::tkStale;
    if (kind == TPageTokens::tkRepeat) {
      ResponseNoCache(aResponseInfo);
      tokens.RepeatPreviousAnswer(aResponseInfo);
      return;
    }
    // The first post of this page went to NAV from a server that died before its answer was
    // stored: whether NAV booked it cannot be known here, and sending it again might book twice.
    if (kind == TPageTokens::tkCurrent && !posted.First.empty() &&
        posted.First == SentMark(aRequest)) {
      ResponseNoCache(aResponseInfo);
      if (const std::string page = tokens.CurrentPage(); !page.empty())
        aResponseInfo.ContentText =
            render::TTemplateBuilder::WithMessage(page, "warning", kOutcomeUnknown);
      else
        ResponseErrorSite(aRequest, kOutcomeUnknown, aResponseInfo);
      return;
    }
    // A stale post never reaches NAV; the terminal goes to the page that is current, so that its
    // next input is sent from there. Only a session that has never shown a page (a new one, or
    // one from before page tokens) takes it as a post without a token.
    if (const std::string current = tokens.CurrentURL();
        kind == TPageTokens::tkStale && !current.empty()) {
      ResponseNoCache(aResponseInfo);
      tokens.NoteStalePost();
      // The last answer may have sent the terminal to another environment; a stale post stays
      // in this one.
      const std::string home = "/" + Code + "/";
      aResponseInfo.Redirect(current.starts_with(home) ? current : home);
      return;
    }
    postedCurrent = kind == TPageTokens::tkCurrent;
  }
  // Back (or a reload) to an app's URL fetches it again: that shows the current page and asks
  // NAV nothing, since a call without values would start the app over. Only the app list's
  // choice starts it.
  const bool plainGet =
      ParamsOf(aRequest).Empty() && (!aRequest.IdInfo || aRequest.IdInfo->Method != "POST");
  if (plainGet && loggedIn && !aRequest.Path.empty() && !tokens.TakeAppStart(url) &&
      tokens.CurrentURL() == url && !tokens.CurrentPage().empty()) {
    ResponseNoCache(aResponseInfo);
    aResponseInfo.ContentText = tokens.CurrentPage();
    AddPendingNotice(aSession, aResponseInfo);
    return;
  }

  aRequest.PageToken = TPageTokens::NewToken();
  // With several servers, a re-post that reaches another one after this one died learns that
  // this form went to NAV.
  const bool marked = postedCurrent && loggedIn && !aRequest.Path.empty();
  if (marked)
    MarkSent(aRequest, aSession, posted.First);
  CommandSession(aSession, aRequest, aResponseInfo);
  tokens.Record(postedCurrent, digest, loggedIn, aRequest.PageToken, url, aResponseInfo);
  if (marked)
    SentAnswered(aSession);
  if (aRequest.Path.empty() && aResponseInfo.ResponseNo == 302 &&
      aResponseInfo.Location.starts_with("/" + Code + "/") &&
      aResponseInfo.Location.find('?') == std::string::npos &&
      aResponseInfo.Location.size() > Code.size() + 2)
    tokens.ExpectAppStart(aResponseInfo.Location);
  if (aResponseInfo.ResponseNo == 200 && !aResponseInfo.ContentText.empty())
    AddPendingNotice(aSession, aResponseInfo);
}

void TAppEnvironment::AddPendingNotice(TLoginDataSession& aSession,
                                       http::TResponse& aResponseInfo) {
  TPageTokens& tokens = aSession.PageTokens();
  const char* notice = nullptr;
  if (aSession.LoggedIn() && TakeSentInLastRun(aSession)) {
    tokens.TakeStaleNotice(); // the page says the more important one
    notice = kOutcomeUnknown;
  } else if (tokens.TakeStaleNotice()) {
    notice = kStalePage;
  }
  if (notice)
    aResponseInfo.ContentText =
        render::TTemplateBuilder::WithMessage(aResponseInfo.ContentText, "warning", notice);
}

void TAppEnvironment::CommandSession(TLoginDataSession& aSession,
                                     env::TEnvironmentRequest& aRequest,
                                     http::TResponse& aResponseInfo) {
  if (CheckCookieCameBack(aSession, aRequest, aResponseInfo))
    return;
  if (!aSession.LoggedIn())
    CommandLogin(aSession, aRequest, aResponseInfo);
  else if (aRequest.Path.empty())
    CommandApps(aSession, aRequest, aResponseInfo);
  else
    CommandApp(aSession, aRequest, aResponseInfo);
}

bool TAppEnvironment::EndLoginAfterNAVFault(TLoginDataSession& aSession,
                                            const std::exception& aError,
                                            const env::TEnvironmentRequest& aRequest,
                                            http::TResponse& aResponseInfo) {
  const char* notice = LoginEndNotice(aError);
  if (!notice)
    return false;
  TSiteLoginInputData page;
  page.Username = aSession.Username();
  page.Notice = notice;
  aSession.LogOut();
  SessionChanged(aSession);
  ShowSiteLogin(page, aRequest, aResponseInfo);
  return true;
}

void TAppEnvironment::LogOutTerminal(TLoginDataSession& aSession, nav::TDynamicsNAV& aClient,
                                     http::TResponse& aResponseInfo) {
  CloseAndLogOut(aSession, aClient);
  aResponseInfo.Redirect("/" + Code + "/");
}

bool TAppEnvironment::CloseAndLogOut(TLoginDataSession& aSession, nav::TDynamicsNAV& aClient) {
  bool closed = true;
  try {
    aClient.SessionClose();
  } catch (const std::exception& e) {
    // NAV ends a session it is not told about by itself; the terminal must not stay logged in
    // because NAV cannot be reached.
    Events().NavSessionCloseFailed(Code, e.what());
    closed = false;
  }
  aClient.DropTickets();
  aSession.LogOut();
  SessionChanged(aSession);
  return closed;
}

void TAppEnvironment::DropTicketsOfEnded(const env::TSession& aSession) const {
  const auto* ended = dynamic_cast<const TLoginDataSession*>(&aSession);
  if (!ended || !ended->LoggedIn())
    return;
  const std::string principal =
      nav::KerberosClientPrincipal(ended->Username(), fCommon.KerberosTickets->Realm());
  if (principal.empty())
    return;
  // The tickets are kept per principal and password: every terminal of the user logged in with
  // that password works with the same ones.
  const std::string password = ended->GetPasswordPlain();
  for (const auto& item : Sessions().Items()) {
    const auto* other = dynamic_cast<const TLoginDataSession*>(item.get());
    if (other && other->LoggedIn() &&
        nav::KerberosClientPrincipal(other->Username(), fCommon.KerberosTickets->Realm()) ==
            principal &&
        other->GetPasswordPlain() == password)
      return;
  }
  // A user who never got tickets (NTLM or Basic under "auto") has none to drop.
  fCommon.KerberosTickets->Forget(principal, password);
}

void TAppEnvironment::ResponseDataFile(std::string_view aPrefix,
                                       const env::TEnvironmentRequest& aRequest,
                                       http::TResponse& aResponseInfo) const {
  // The administrator places "logo-<name>" and "css-<name>" in the data folder; nothing else
  // there (the configuration above all) can be reached this way.
  const std::string_view name = std::string_view(aRequest.Document).substr(aPrefix.size());
  if (!env::IsPlainFileName(name) || !aRequest.IdInfo) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  env::ServeFolderFile(config::DataPath(), aRequest.Document, aRequest, aResponseInfo);
}

bool TAppEnvironment::HeldByAnotherLogin(std::string_view aID, const TLoginDataSession& aSession,
                                         std::string_view aUsername) const {
  // A NAV session another terminal works in must not become this one's as well, or one user
  // would act in another's NAV session. Only another terminal of the same user, logged in with
  // that very NAV session, may share it. (Sessions of files written when the cookie was NAV's
  // identifier hold it as their NAV session too.)
  for (const auto& item : Sessions().Items()) {
    const auto* other = dynamic_cast<const TLoginDataSession*>(item.get());
    if (other && other != &aSession && other->NavSessionID() == aID &&
        !(other->LoggedIn() && EqualsIgnoringCase(other->Username(), aUsername)))
      return true;
  }
  // With several servers the other terminal may be served by another one: the shared store names
  // the user of each NAV session a terminal is logged in with, and takes this one for aUsername
  // when it is nobody's.
  if (env::TRedisSessionStore* shared = SharedStore())
    return !EqualsIgnoringCase(shared->Reserve(Code, NavSessionIndex(aID), std::string(aUsername)),
                               aUsername);
  return false;
}

TAppEnvironment::TNAVLogin TAppEnvironment::OpenNAVSession(const env::TEnvironmentRequest& aRequest,
                                                           const TLoginDataSession& aSession,
                                                           const std::string& aUsername,
                                                           const std::string& aPassword) const {
  TNAVLogin login;
  const auto client = CreateDynamicsNAV(aSession);
  try {
    if (!client->CheckLogin(aUsername, aPassword))
      return login;
  } catch (const nav::TAuthSchemeError& e) {
    // NAV asks for an authentication the entered credentials cannot answer: say so instead of
    // calling them wrong.
    login.Error = env::ReportFailure(aRequest, e);
    return login;
  }
  // The session is opened with the credentials just checked: the terminal's session holds none
  // yet, and nothing on this host stands in for them.
  client->SetUsername(aUsername);
  client->SetPassword(aPassword);
  try {
    login.SessionID = client->SessionInit();
    if (!UsableSessionID(login.SessionID) ||
        HeldByAnotherLogin(login.SessionID, aSession, aUsername))
      // The identifier itself stays out of the message: it is the terminal's bearer token.
      throw nav::TParseError("NAV returned an unusable session identifier");
    login.Accepted = true;
  } catch (const env::TSessionStoreUnavailable&) {
    // The terminal is told the store cannot be reached, as for any step that needs it.
    throw;
  } catch (const nav::TKerberosError& e) {
    // Also for an answer Kerberos cannot confirm as NAV's, whose outcome is unknown: a login books
    // nothing the user could check, and a NAV session it may have opened is never used, so the
    // page names the Kerberos failure.
    env::ReportFailure(aRequest, e);
    login.Error = e.what();
  } catch (const std::exception& e) {
    login.Error = env::ReportFailure(aRequest, e);
  }
  return login;
}

bool TAppEnvironment::TakeOverLogin(TLoginDataSession& aSession,
                                    const env::TEnvironmentRequest& aRequest,
                                    http::TResponse& aResponseInfo) {
  const http::TParams& params = ParamsOf(aRequest);
  const std::string otherCode = params.Value("shareLoginEnv");
  const std::string token = params.Value("shareLoginSession");
  if (!aRequest.Environments)
    return false;
  auto* other = dynamic_cast<TAppEnvironment*>(aRequest.Environments->Find(otherCode));
  if (!other)
    return false;
  // The jump carries a one-time token of the other environment, never a session identifier.
  if (const auto otherSession = other->RedeemShareToken(token)) {
    const std::string username = otherSession->Username();
    const std::string password = otherSession->Password();
    if (!username.empty() && !password.empty()) {
      const TNAVLogin login =
          OpenNAVSession(aRequest, aSession, username, otherSession->GetPasswordPlain());
      if (login.Accepted) {
        CompleteLogin(aSession, login.SessionID, username, password, aResponseInfo);
        return true;
      }
    }
  }
  aResponseInfo.Redirect("/" + Code + "/?after-login");
  return true;
}

void TAppEnvironment::CompleteLogin(TLoginDataSession& aSession, const std::string& aNavSessionID,
                                    std::string aUsername, std::string aProtectedPassword,
                                    http::TResponse& aResponseInfo) {
  aSession.LogIn(platform::GuidToText(platform::NewGuid()), aNavSessionID, std::move(aUsername),
                 std::move(aProtectedPassword), std::chrono::system_clock::now());
  const std::string check = IssueToken(fCookieChecks, "cookiecheck", aSession.ID());
  aSession.SetCookieCheck(check);
  aResponseInfo.Redirect("/" + Code + "/?after-login&" + std::string(kCookieCheckField) + "=" +
                         check);
}

bool TAppEnvironment::CheckCookieCameBack(TLoginDataSession& aSession,
                                          const env::TEnvironmentRequest& aRequest,
                                          http::TResponse& aResponseInfo) {
  // This request found the session by its cookie: the cookie came back.
  const std::string own = aSession.CookieCheck();
  if (!own.empty())
    aSession.SetCookieCheck({});
  const http::TParams& params = ParamsOf(aRequest);
  const std::string check = params.Value(kCookieCheckField);
  if (check.empty() || !params.HasFlag("after-login"))
    return false;
  const std::optional<std::string> loginID = RedeemToken(fCookieChecks, "cookiecheck", check);
  if (own == check)
    return false;
  const auto login = loginID ? FindLogin(*loginID) : nullptr;
  if (!login || login.get() == &aSession || login->ID() == aSession.ID() ||
      login->CookieCheck() != check)
    return false;
  // The redirect after the login came without the login's cookie: every further request of this
  // device would log in anew and leave a NAV session and a stored login behind. That login ends
  // at once: its NAV session is closed and the session file drops it.
  EndLogin(*login, std::chrono::seconds(1));
  ResponseNoCache(aResponseInfo);
  TSiteLoginInputData page;
  page.Notice = kNoCookies;
  ShowSiteLogin(page, aRequest, aResponseInfo);
  return true;
}

void TAppEnvironment::CommandLogin(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                                   http::TResponse& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  const TSiteLoginOutputData form = GetSiteLoginOutputData(aRequest);
  std::string errorText;

  const std::string protectedPassword = ProtectPassword(fCommon.PasswordKey, form.Password);
  if (form.Submit && Storable(form.Username) && Storable(protectedPassword)) {
    const TNAVLogin login = OpenNAVSession(aRequest, aSession, form.Username, form.Password);
    if (login.Accepted) {
      CompleteLogin(aSession, login.SessionID, form.Username, protectedPassword, aResponseInfo);
      return;
    }
    errorText = login.Error;
  }

  const http::TParams& params = ParamsOf(aRequest);
  if (!params.Value("shareLoginEnv").empty() && !params.Value("shareLoginSession").empty() &&
      TakeOverLogin(aSession, aRequest, aResponseInfo))
    return;

  TSiteLoginInputData page;
  page.Username = form.Username;
  page.LoginWrong = form.Submit;
  page.LoginErrorText = errorText;
  aSession.Activity().NoteScreen("", "Anmeldung");
  ShowSiteLogin(page, aRequest, aResponseInfo);
}

void TAppEnvironment::CommandApps(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                                  http::TResponse& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  const http::TParams& params = ParamsOf(aRequest);
  const std::string home = "/" + Code + "/";
  try {
    const auto client = CreateDynamicsNAV(aSession);
    const std::string groupCode = params.Value("groupcode");
    std::optional<nav::TDynamicsNAVApps> fetched;
    try {
      fetched.emplace(client->AppsGet(groupCode));
    } catch (const std::exception& e) {
      // "0" on the top-level list logs out, also when NAV cannot list the apps any more.
      if (!LoginEndNotice(e) && groupCode.empty() &&
          GetSiteApplicationsOutputData(aRequest).Input == "0") {
        LogOutTerminal(aSession, *client, aResponseInfo);
        return;
      }
      throw;
    }
    const nav::TDynamicsNAVApps& apps = *fetched;
    if (params.HasFlag("after-login") && !apps.StandardAppCode.empty()) {
      aResponseInfo.Redirect(home + PathSegment(apps.StandardAppCode) + "/");
      return;
    }

    const TSiteApplicationsOutputData output = GetSiteApplicationsOutputData(aRequest);
    const std::string& input = output.Input;
    bool inputWrong = false;
    if (input.size() == 1 && input.front() == '0') {
      if (apps.OwnerGroupDesc.empty()) {
        LogOutTerminal(aSession, *client, aResponseInfo);
      } else if (!apps.OwnerGroupGroupCode.empty()) {
        aResponseInfo.Redirect(home + "?groupcode=" + QueryValue(apps.OwnerGroupGroupCode));
      } else {
        aResponseInfo.Redirect(home);
      }
      return;
    }
    if (!input.empty()) {
      const long choice = ChoiceNumber(input);
      if (choice < 1 || static_cast<std::size_t>(choice) > apps.Items.size()) {
        inputWrong = true;
      } else {
        const nav::TDynamicsNAVApp& entry = apps.Items[static_cast<std::size_t>(choice) - 1];
        if (entry.Typ == nav::dnatGroup)
          aResponseInfo.Redirect(home + "?groupcode=" + QueryValue(entry.Code));
        else
          aResponseInfo.Redirect(home + PathSegment(entry.Code) + "/");
        return;
      }
    }

    TSiteApplicationsInputData page;
    page.InputWrong = inputWrong;
    page.Apps = &apps;
    aSession.Activity().NoteScreen("", apps.OwnerGroupDesc.empty() ? "Anwendungen"
                                                                   : apps.OwnerGroupDesc);
    ShowSiteApplications(page, aRequest, aResponseInfo);
  } catch (const std::exception& e) {
    if (!EndLoginAfterNAVFault(aSession, e, aRequest, aResponseInfo))
      ResponseErrorSite(aRequest, env::ReportFailure(aRequest, e), aResponseInfo);
  }
}

void TAppEnvironment::CommandApp(TLoginDataSession& aSession, env::TEnvironmentRequest& aRequest,
                                 http::TResponse& aResponseInfo) {
  ResponseNoCache(aResponseInfo);
  const http::TParams& params = ParamsOf(aRequest);
  const std::string home = "/" + Code + "/";
  // NAV gets the code itself, not the form a browser sends in a URL ("WE%202" is "WE 2").
  const std::string appCode = http::DecodePathSegment(aRequest.Path.front());

  if (params.HasValue("system-show-apps")) {
    aResponseInfo.Redirect(home);
    return;
  }
  if (const std::string target = params.Value("system-env-redirect"); !target.empty()) {
    aResponseInfo.Redirect("/" + PathSegment(target) + "/");
    return;
  }
  if (const std::string target = params.Value("system-env-redirect-share-login"); !target.empty()) {
    aResponseInfo.Redirect(
        "/" + PathSegment(target) + "/?shareLoginEnv=" + QueryValue(Code) +
        "&shareLoginSession=" + IssueToken(fShareTokens, "share", aSession.ID()));
    return;
  }

  try {
    const auto client = CreateDynamicsNAV(aSession);
    const nav::TDynamicsNAVAppResult result = client->AppRequest(appCode, StepVariables(params));
    const nav::TDynamicsNAVControls& controls = result.Controls();
    if (controls.size() == 1 && controls.front()->Typ == nav::dnctAction &&
        controls.front()->Name == "system-show-apps") {
      aResponseInfo.Redirect(home);
      return;
    }
    const auto page = CreateTemplate(aRequest, Logo.Sites.Contains(env::elsApp), false);
    // A NAV on Windows names its PDF files by Windows paths; PrintPathMap leads them to the
    // mounts that reach those folders here.
    const auto printPDF = [this](const std::filesystem::path& aFile,
                                 const std::string& aPrinterName, bool aFitToPage) {
      return fPrinter.PrintPDF(fPrintPathMap.Map(aFile.string()), aPrinterName, aFitToPage);
    };
    const render::TControlEffects effects = RunStepEffects(
        controls, result.Audios(), printPDF,
        [this](const std::string& aText) { return SpokenPrompt(aText); },
        [&aRequest](const std::exception& aError) { return env::ReportFailure(aRequest, aError); });
    render::RenderControls(*page, controls, effects);
    page->Title = Code + " - " + appCode;
    aResponseInfo.ContentText = page->Render();
    aSession.Activity().NoteScreen(appCode, ScreenTitle(controls));
  } catch (const std::exception& e) {
    aSession.Activity().NoteScreen(appCode, std::string("Fehlerseite: ") + e.what());
    if (!EndLoginAfterNAVFault(aSession, e, aRequest, aResponseInfo))
      ResponseErrorSite(aRequest, env::ReportFailure(aRequest, e), aResponseInfo);
  }
}

void TAppEnvironment::ResponseErrorSite(const env::TEnvironmentRequest& aRequest,
                                        std::string_view aMessage,
                                        http::TResponse& aResponseInfo) const {
  const auto page = CreateTemplate(aRequest, Logo.Sites.Contains(env::elsApp), false);
  page->Error(aMessage);
  page->Button("Zurück", "back");
  page->Button("Anwendung beenden", "system-show-apps");
  page->Focus = "back";
  aResponseInfo.ContentText = page->Render();
}

} // namespace quillet::app
