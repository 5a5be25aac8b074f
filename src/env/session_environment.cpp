#include "env/session_environment.h"

#include "config/folders.h"
#include "http/cookies.h"
#include "http/path_segment.h"
#include "http/request.h"
#include "http/response.h"
#include "platform/random.h"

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

TSessionEnvironment::TSessionEnvironment(std::unique_ptr<TSessions> aSessions)
    : fSessions(std::move(aSessions)) {
  fSessions->DeleteOldSessions();
}

TSessionEnvironment::~TSessionEnvironment() = default;

std::filesystem::path TSessionEnvironment::SessionFileName() const {
  return std::filesystem::path(config::TempPath()) / ("Sessions-" + Code + ".ini");
}

void TSessionEnvironment::Load() {
  TEnvironment::Load();
  fSessions->Load(SessionFileName());
}

void TSessionEnvironment::Save() {
  TEnvironment::Save();
  config::CreateTempPath();
  fSessions->Save(SessionFileName());
}

std::shared_ptr<TSession> TSessionEnvironment::CreateSession() {
  fSessions->DeleteOldSessions();
  fSessions->MakeRoom();
  std::shared_ptr<TSession> session = fSessions->NewSession();
  session->SetID(platform::GuidToText(platform::NewGuid()));
  session->SetCreatedAt(std::chrono::system_clock::now());
  fSessions->Add(session);
  Save();
  return session;
}

void TSessionEnvironment::ExecuteRequest(TEnvironmentRequest aRequest,
                                         http::TResponse& aResponseInfo) {
  std::shared_ptr<TSession> session;
  if (aRequest.Cookies)
    if (const http::TCookie* cookie = aRequest.Cookies->GetCookieByName("session"))
      session = fSessions->Find(cookie->Value);
  if (!session)
    session = CreateSession();
  session->Activity().NoteRequest(aRequest.IdInfo ? aRequest.IdInfo->RemoteIP : std::string(),
                                  web::ToString(aRequest.UserAgent.Device) + " / " +
                                      web::ToString(aRequest.UserAgent.OS),
                                  std::chrono::system_clock::now());

  CommandGet(session, aRequest, aResponseInfo);

  http::TCookie& cookie = aResponseInfo.Cookies.Add();
  cookie.Name = "session";
  cookie.Value = session->ID();
  cookie.Path = CookiePath(Code, aRequest);
  cookie.HttpOnly = true; // nothing in a page reads it
}

} // namespace quillet::env
