#include "env/session_environment.h"

#include "config/folders.h"
#include "http/cookies.h"
#include "http/path_segment.h"
#include "http/request.h"
#include "http/response.h"
#include "platform/random.h"
#include "render/template_builder.h"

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

} // namespace

TSessionEnvironment::TSessionEnvironment(std::unique_ptr<TSessions> aSessions,
                                         IServerEvents& aEvents)
    : fEvents(aEvents), fSessions(std::move(aSessions)) {
  fSessions->DeleteOldSessions();
  fSaver = std::make_unique<TSessionSaver>(
      [this] {
        config::CreateTempPath();
        fSessions->Save(SessionFileName());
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

void TSessionEnvironment::Load() {
  TEnvironment::Load();
  try {
    fSessions->Load(SessionFileName());
  } catch (const std::exception& e) {
    fUnavailable = e.what();
    throw EEnvironmentUnavailable(e.what());
  }
}

void TSessionEnvironment::Save() {
  TEnvironment::Save();
  // A file that could not be read at start is left as it is: writing the (empty) store would
  // replace the sessions it may still hold.
  if (!fUnavailable.empty())
    return;
  fSaver->SaveNow();
}

void TSessionEnvironment::RequestSave() {
  if (fUnavailable.empty())
    fSaver->Request();
}

void TSessionEnvironment::SessionChanged(const TSession& aSession) {
  fSessions->Update(aSession);
  RequestSave();
}

bool TSessionEnvironment::SessionStoreUsable() const {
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
    aResponseInfo.SetResponseNo(503);
    ResponseNoCache(aResponseInfo);
    const auto page = CreateTemplate(aRequest, false, false);
    page->Title = Code;
    page->Error("Diese Umgebung ist nicht verfügbar. Bitte wenden Sie sich an den Administrator.");
    aResponseInfo.ContentText = page->Render();
    return;
  }

  TSessions::TUse use;
  if (aRequest.Cookies)
    if (const http::TCookie* cookie = aRequest.Cookies->GetCookieByName("session"))
      use = fSessions->Use(cookie->Value);
  if (!use)
    use = CreateSession();
  const std::shared_ptr<TSession>& session = use.Session();
  session->Activity().NoteRequest(aRequest.IdInfo ? aRequest.IdInfo->RemoteIP : std::string(),
                                  web::ToString(aRequest.UserAgent.Device) + " / " +
                                      web::ToString(aRequest.UserAgent.OS),
                                  std::chrono::system_clock::now());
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

  http::TCookie& cookie = aResponseInfo.Cookies.Add();
  cookie.Name = "session";
  cookie.Value = session->ID();
  cookie.Path = CookiePath(Code, aRequest);
  cookie.HttpOnly = true; // nothing in a page reads it
  // Another site's form or frame cannot act as the logged-in terminal.
  cookie.SameSite = "Lax";
  cookie.Secure = aRequest.IdInfo != nullptr && aRequest.IdInfo->Secure;
}

} // namespace quillet::env
