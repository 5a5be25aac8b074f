#include "env/session_environment.h"

#include "config/folders.h"
#include "config/ini_file.h"
#include "env/request_failure.h"
#include "http/cookies.h"
#include "http/fetch_site.h"
#include "http/params.h"
#include "http/path_segment.h"
#include "http/request.h"
#include "http/response.h"
#include "platform/random.h"
#include "render/template_builder.h"

#include <stdexcept>

namespace quillet::env {

namespace {

// The path the cookie is sent back on. A browser sends a code with letters beyond ASCII
// percent-encoded ("/Lager-S%C3%BCd/") and compares the cookie's path with that form; a client
// that sent the code's bytes as they are ("/Lager-Süd/") gets the cookie on that path. Both are
// the same for a code of ASCII letters, digits, "-", "_" and ".".
std::string CookiePath(const std::string& aCode, const TEnvironmentRequest& aRequest) {
  const std::string asConfigured = "/" + aCode + "/";
  if (aRequest.IdInfo && aRequest.IdInfo->URI.starts_with(asConfigured))
    return asConfigured;
  return "/" + http::EncodePathSegment(aCode) + "/";
}

// The section a session's record in the shared store holds it in.
constexpr std::string_view kRecordSection = "Session";

// A session's record in the shared store: its section of a session file, and what the
// administrator's overview shows of it (in a session file that stays in memory).
std::string RecordOf(const TSession& aSession) {
  config::TIniFile file;
  aSession.Save(file, kRecordSection);
  aSession.SaveShared(file, kRecordSection);
  const TSessionActivitySnapshot activity = aSession.Activity().Snapshot();
  file.WriteString(kRecordSection, "AdminHandle", aSession.Activity().Handle());
  if (activity.LastRequest)
    file.WriteString(kRecordSection, "LastRequest", DateTimeToText(*activity.LastRequest));
  file.WriteString(kRecordSection, "RemoteIP", activity.RemoteIP);
  file.WriteString(kRecordSection, "Browser", activity.Browser);
  file.WriteString(kRecordSection, "LastApp", activity.LastApp);
  file.WriteString(kRecordSection, "Screen", activity.Screen);
  return file.ToText();
}

void LoadRecord(TSession& aSession, const std::string& aRecord) {
  const config::TIniFile file = config::TIniFile::FromText(aRecord);
  aSession.Load(file, kRecordSection);
  aSession.LoadShared(file, kRecordSection);
  TSessionActivity& activity = aSession.Activity();
  activity.AdoptHandle(file.ReadString(kRecordSection, "AdminHandle", ""));
  if (const auto when = TextToDateTime(file.ReadString(kRecordSection, "LastRequest", "")))
    activity.NoteRequest(file.ReadString(kRecordSection, "RemoteIP", ""),
                         file.ReadString(kRecordSection, "Browser", ""), *when);
  activity.NoteScreen(file.ReadString(kRecordSection, "LastApp", ""),
                      file.ReadString(kRecordSection, "Screen", ""));
}

// What the administrator's overview shows of the terminal's latest request.
void NoteRequest(TSession& aSession, const TEnvironmentRequest& aRequest) {
  aSession.Activity().NoteRequest(aRequest.IdInfo ? aRequest.IdInfo->RemoteIP : std::string(),
                                  http::ToString(aRequest.UserAgent.Device) + " / " +
                                      http::ToString(aRequest.UserAgent.OS),
                                  std::chrono::system_clock::now());
}

// The page token of a post that may go to NAV: an app's form carries exactly one. The claim of the
// terminal's lock marks it as sent in the same round trip.
std::string TokenToMark(const TEnvironmentRequest& aRequest) {
  if (!aRequest.Params || aRequest.Path.empty())
    return {};
  const http::TParam* token = nullptr;
  for (const http::TParam& param : aRequest.Params->Items())
    if (IsPageToken(param)) {
      if (token)
        return {};
      token = &param;
    }
  return token ? token->Value : std::string();
}

} // namespace

TSessionEnvironment::TSessionEnvironment(std::unique_ptr<TSessions> aSessions,
                                         IServerEvents& aEvents)
    : fEvents(aEvents), fSessions(std::move(aSessions)) {
  fSessions->DeleteOldSessions();
  fSaver = std::make_unique<TSessionSaver>(
      [this] {
        config::CreateTempPath();
        // Taken before the sessions are collected: their answers are in what this save writes.
        const std::vector<TSentMarks::TAnswered> answered =
            fSentMarks ? fSentMarks->AnsweredBeforeSave() : std::vector<TSentMarks::TAnswered>();
        fSessions->Save(SessionFileName());
        if (fSentMarks)
          fSentMarks->Saved(answered);
      },
      [this](const std::string& aMessage) { fEvents.SessionSaveFailed(Code, aMessage); });
}

// The saver goes first: its thread uses the store.
TSessionEnvironment::~TSessionEnvironment() {
  fSaver.reset();
}

std::filesystem::path TSessionEnvironment::SessionFileName() const {
  return std::filesystem::path(config::TempPath()) / ("Sessions-" + Code + ".ini");
}

void TSessionEnvironment::UseSharedStore(std::shared_ptr<TRedisSessionStore> aStore,
                                         std::chrono::milliseconds aLockLifetime) {
  fShared = std::move(aStore);
  fLockLifetime = aLockLifetime;
}

std::string TSessionEnvironment::SentMark(const TEnvironmentRequest& aRequest) {
  return aRequest.SessionClaim ? aRequest.SessionClaim->SentMark() : std::string();
}

void TSessionEnvironment::MarkSent(const TEnvironmentRequest& aRequest, const TSession& aSession,
                                   const std::string& aToken) {
  if (fShared) {
    if (aRequest.SessionClaim && *aRequest.SessionClaim)
      fShared->MarkSent(*aRequest.SessionClaim, aToken);
    return;
  }
  if (!fSentMarks)
    return;
  try {
    fSentMarks->Mark(aSession.ID());
    fMarkFailing = false;
  } catch (const std::exception& e) {
    // The terminal scans on; only a repetition after a crash is no longer recognised. Reported
    // once until a mark is written again (a full disk fails every step).
    if (!fMarkFailing.exchange(true))
      fEvents.SessionSaveFailed(Code, std::string(e.what()) +
                                          " (should the server end before the session file is "
                                          "saved, a repetition of the form may reach NAV again)");
  }
}

void TSessionEnvironment::SentAnswered(const TSession& aSession) {
  if (fSentMarks)
    fSentMarks->Answered(aSession.ID());
}

bool TSessionEnvironment::SentInLastRun(const TSession& aSession) const {
  return fSentMarks && fSentMarks->HasLeftOver(aSession.ID());
}

bool TSessionEnvironment::TakeSentInLastRun(const TSession& aSession) {
  if (!fSentMarks)
    return false;
  try {
    return fSentMarks->TakeLeftOver(aSession.ID());
  } catch (const std::exception& e) {
    // Taken all the same: a mark that stays only repeats the notice after another crash.
    fEvents.SessionSaveFailed(Code, e.what());
    return true;
  }
}

TSessionEnvironment::TSharedChange
TSessionEnvironment::ChangeShared(const std::string& aID, std::chrono::milliseconds aWait,
                                  const std::function<void(TSession&)>& aChange) {
  TSessionClaim claim = fShared->Claim(Code, aID, fLockLifetime, aWait);
  if (!claim)
    return scBusy;
  if (!claim.Record())
    return scGone;
  std::shared_ptr<TSession> session = fSessions->NewSession();
  LoadRecord(*session, *claim.Record());
  aChange(*session);
  fShared->Finish(claim, Code, session->ID(),
                  session->Persistent() ? std::optional(RecordOf(*session)) : std::nullopt,
                  session->SharedIndex());
  return scDone;
}

std::shared_ptr<TSession> TSessionEnvironment::SharedSession(const std::string& aID) const {
  if (!fShared)
    return nullptr;
  const std::optional<std::string> record = fShared->Record(Code, aID);
  if (!record)
    return nullptr;
  std::shared_ptr<TSession> session = fSessions->NewSession();
  LoadRecord(*session, *record);
  return session;
}

std::vector<std::shared_ptr<TSession>> TSessionEnvironment::SharedSessions() const {
  std::vector<std::shared_ptr<TSession>> sessions;
  if (!fShared)
    return sessions;
  for (const std::string& record : fShared->Records(Code)) {
    std::shared_ptr<TSession> session = fSessions->NewSession();
    LoadRecord(*session, record);
    sessions.push_back(std::move(session));
  }
  return sessions;
}

void TSessionEnvironment::Load() {
  TEnvironment::Load();
  // The shared store is read by every request; a server without it yet starts all the same.
  if (fShared)
    return;
  try {
    fSessions->Load(SessionFileName());
    fSentMarks = std::make_unique<TSentMarks>(std::filesystem::path(config::TempPath()) /
                                              ("Sent-" + Code + ".txt"));
    fSentMarks->Load([this](const std::string& aID) { return fSessions->Find(aID) != nullptr; });
  } catch (const std::exception& e) {
    fUnavailable = e.what();
    throw TEnvironmentUnavailable(e.what());
  }
}

void TSessionEnvironment::Save() {
  TEnvironment::Save();
  // A file that could not be read at start is left as it is: writing the (empty) store would
  // replace the sessions it may still hold.
  if (!fUnavailable.empty() || fShared)
    return;
  fSaver->SaveNow();
}

void TSessionEnvironment::RequestSave() {
  if (fUnavailable.empty() && !fShared)
    fSaver->Request();
}

void TSessionEnvironment::SessionChanged(const TSession& aSession) {
  fSessions->Update(aSession);
  RequestSave();
}

bool TSessionEnvironment::SessionStoreUsable() const {
  if (fShared) {
    try {
      fShared->Ping();
    } catch (const TSessionStoreUnavailable&) {
      return false;
    }
    return true;
  }
  return fUnavailable.empty() && fSaver->Healthy();
}

TSessions::TUse TSessionEnvironment::CreateSession() {
  // The age sweep visits every session, so it runs at most once per interval rather than with
  // every new session; the cap costs constant time.
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t last = fLastSweep.load();
  const std::int64_t interval =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(SweepInterval).count();
  if ((last == 0 || now - last >= interval) && fLastSweep.compare_exchange_strong(last, now) &&
      fSessions->DeleteOldSessions())
    RequestSave();
  fSessions->MakeRoom();
  std::shared_ptr<TSession> session = fSessions->NewSession();
  session->SetID(platform::GuidToText(platform::NewGuid()));
  session->SetCreatedAt(std::chrono::system_clock::now());
  return fSessions->AddInUse(std::move(session));
}

void TSessionEnvironment::ExecuteRequest(TEnvironmentRequest aRequest,
                                         http::TResponse& aResponseInfo) {
  if (!fUnavailable.empty()) {
    RespondError(aRequest, aResponseInfo, 503,
                 "Diese Umgebung ist nicht verfügbar. Bitte wenden Sie sich an den Administrator.");
    return;
  }
  // The session cookie is sent along with another site's link (SameSite=Lax lets a link through),
  // and a login form's answer sets it even when posted from another site: values that another
  // site's page sends would act as the terminal, or log it in as someone else. A plain link still
  // shows the page.
  if (aRequest.IdInfo && http::SentByOtherSite(*aRequest.IdInfo) &&
      (aRequest.IdInfo->Method == "POST" || (aRequest.Params && !aRequest.Params->Empty()))) {
    ReportFailure(aRequest, std::runtime_error("Refused: the browser marks the request as sent by "
                                               "another site's page (Sec-Fetch-Site: cross-site)"));
    RespondError(aRequest, aResponseInfo, 403,
                 "Diese Anfrage kam von einer anderen Website und wurde nicht ausgeführt.");
    return;
  }
  if (fShared) {
    ExecuteShared(std::move(aRequest), aResponseInfo);
    return;
  }

  TSessions::TUse use;
  if (aRequest.Cookies)
    if (const http::TCookie* cookie = aRequest.Cookies->GetCookieByName("session"))
      use = fSessions->Use(cookie->Value);
  if (!use)
    use = CreateSession();
  const std::shared_ptr<TSession>& session = use.Session();
  NoteRequest(*session, aRequest);
  const std::uint64_t revision = session->Revision();
  const bool persistent = session->Persistent();

  CommandGet(session, aRequest, aResponseInfo);

  // A login or logout changed the session: the store finds it by its new ID, and the file learns
  // of it soon. A session that neither was nor is worth keeping costs no save.
  if (session->Revision() != revision) {
    fSessions->Update(*session);
    if (persistent || session->Persistent())
      RequestSave();
  }

  SetCookie(*session, aRequest, aResponseInfo);
}

void TSessionEnvironment::RespondError(const TEnvironmentRequest& aRequest,
                                       http::TResponse& aResponseInfo, int aStatus,
                                       std::string_view aMessage) {
  aResponseInfo.SetResponseNo(aStatus);
  ResponseNoCache(aResponseInfo);
  const auto page = CreateTemplate(aRequest, false, false);
  page->Title = Code;
  page->Error(aMessage);
  aResponseInfo.ContentText = page->Render();
}

void TSessionEnvironment::ReportStoreFailure(const char* aWhat,
                                             const std::exception& aError) const {
  fEvents.SessionStoreFailed(Code, aWhat, aError.what());
}

void TSessionEnvironment::SetCookie(const TSession& aSession, const TEnvironmentRequest& aRequest,
                                    http::TResponse& aResponseInfo) const {
  http::TCookie& cookie = aResponseInfo.Cookies.Add();
  cookie.Name = "session";
  cookie.Value = aSession.ID();
  cookie.Path = CookiePath(Code, aRequest);
  cookie.HttpOnly = true; // nothing in a page reads it
  // Another site's form or frame cannot act as the logged-in terminal.
  cookie.SameSite = "Lax";
  cookie.Secure = aRequest.IdInfo != nullptr && aRequest.IdInfo->Secure;
}

// The session lives in the shared store; this server's own store only keeps the sessions it
// served as they were at their last request here (for the login flow's look-ups). Each request
// takes the terminal's lock, reads the record, runs the step and writes the record back, so that
// the next request of the terminal may go to any server.
void TSessionEnvironment::ExecuteShared(TEnvironmentRequest aRequest,
                                        http::TResponse& aResponseInfo) {
  std::string cookieID;
  if (aRequest.Cookies)
    if (const http::TCookie* cookie = aRequest.Cookies->GetCookieByName("session"))
      cookieID = cookie->Value;

  TSessionClaim claim;
  TSessions::TUse use;
  try {
    if (!cookieID.empty()) {
      // A lock left by a server that died is taken over once that server's sign of life has
      // ended, and expires after fLockLifetime in any case: waiting a little longer than that
      // lets the terminal's next request through.
      claim = fShared->Claim(Code, cookieID, fLockLifetime, fLockLifetime + std::chrono::seconds(1),
                             TokenToMark(aRequest));
      if (!claim) {
        RespondError(aRequest, aResponseInfo, 503, kStillBusy);
        return;
      }
      use = fSessions->Use(cookieID);
      if (claim.Record()) {
        if (!use)
          use = fSessions->AddInUse(fSessions->NewSession());
        LoadRecord(*use.Session(), *claim.Record());
        fSessions->Update(*use.Session());
      } else if (use && use.Session()->Persistent()) {
        // Stored sessions the shared store no longer holds were logged out or swept elsewhere.
        use = {};
      }
    }
  } catch (const TSessionStoreUnavailable& e) {
    ReportStoreFailure("reading a session", e);
    RespondError(aRequest, aResponseInfo, 503, kSessionStoreUnreachable);
    return;
  }
  if (!use)
    use = CreateSession();
  const std::shared_ptr<TSession>& session = use.Session();
  NoteRequest(*session, aRequest);
  aRequest.SessionClaim = &claim;
  try {
    CommandGet(session, aRequest, aResponseInfo);
  } catch (const TSessionStoreUnavailable& e) {
    // The step stopped where it needed the store: before its form went to NAV (the sent mark
    // comes first), or at a one-time token of the login flow. The stored session stays as it was.
    ReportStoreFailure("a step", e);
    RespondError(aRequest, aResponseInfo, 503, kSessionStoreUnreachable);
    return;
  }
  fSessions->Update(*session);

  // The page tokens change with every step: a stored session is written back every time.
  std::optional<std::string> record;
  if (session->Persistent())
    record = RecordOf(*session);
  try {
    // A new session that holds nothing costs no write.
    if (record || claim)
      fShared->Finish(claim, Code, session->ID(), record, session->SharedIndex());
  } catch (const TSessionStoreUnavailable& e) {
    // The step is done; its answer goes to the terminal. The store still holds the session as
    // it was, with the sent mark of a form that went to NAV: a repetition is told the outcome is
    // unknown instead of booking twice.
    ReportStoreFailure("writing a session", e);
  }
  SetCookie(*session, aRequest, aResponseInfo);
}

} // namespace quillet::env
