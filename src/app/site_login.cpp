/*
 * Reads the login form and renders the login page, in one step or two depending on the
 * environment's LoginType. With eltUserPassword both fields are on one page; otherwise the name
 * comes first and the password page follows once a name is known. That second page carries the
 * name in its own "user" field, so nothing has to be remembered here between the steps.
 */
#include "app/site_login.h"

#include "http/params.h"
#include "http/response.h"
#include "render/template_builder.h"

namespace quillet::app {
namespace {

constexpr const char* kTitle = "Anmeldung";
constexpr const char* kLoginWrong = "Anmeldedaten fehlerhaft.";
constexpr const char* kPromptBoth = "Bitte Anmeldedaten eingeben.";
constexpr const char* kPromptUser = "Bitte Benutzername eingeben.";
constexpr const char* kPromptPassword = "Bitte Kennwort eingeben.";
constexpr const char* kUser = "Benutzer";
constexpr const char* kPassword = "Kennwort";
constexpr const char* kLogin = "Anmelden";
constexpr const char* kNext = "Weiter";

} // namespace

TSiteLoginOutputData GetSiteLoginOutputData(const env::TEnvironmentRequest& aRequest) {
  TSiteLoginOutputData data;
  if (!aRequest.Params)
    return data;
  const http::TParams& params = *aRequest.Params;
  data.Submit = params.Has("login");
  data.Next = params.Has("next");
  data.Username = params.Value("user");
  data.Password = params.Value("password");
  return data;
}

void ShowSiteLogin(const TSiteLoginInputData& aData, const env::TEnvironmentRequest& aRequest,
                   http::TResponse& aResponseInfo) {
  const env::TEnvironment& environment = *aRequest.Environment;
  const auto page =
      environment.CreateTemplate(aRequest, environment.Logo.Sites.Contains(env::elsLogin), true);
  page->Title = kTitle;
  page->FormMethod = render::tbfmPost;
  page->Focus = "user";
  page->Header(kTitle);

  std::string speech;
  std::string username = aData.Username;
  // The page may show a specific error text, but the spoken prompt gets the general one in either
  // case.
  const auto showError = [&] {
    page->Error(aData.LoginErrorText.empty() ? kLoginWrong : aData.LoginErrorText);
    speech += kLoginWrong;
  };

  if (!aData.Notice.empty()) {
    page->Warning(aData.Notice);
    speech += aData.Notice;
  }

  if (environment.LoginType == env::eltUserPassword) {
    if (aData.LoginWrong) {
      showError();
    }
    // A name that is already filled in needs no retyping after a failure or a notice, so the
    // cursor goes to the password. Without either, a prefilled name leaves the focus on "user".
    if ((aData.LoginWrong || !aData.Notice.empty()) && !username.empty())
      page->Focus = "password";
    speech += kPromptBoth;
    page->Input(kUser, "user", username, render::tbitText);
    page->Input(kPassword, "password", "", render::tbitPassword);
    page->Button(kLogin, "login");
  } else if (username.empty() || aData.LoginWrong) {
    // A failed attempt returns to the first step even when a name is known; clearing it makes the
    // field come up empty.
    if (aData.LoginWrong) {
      showError();
      username.clear();
    }
    speech += kPromptUser;
    page->Input(kUser, "user", username, render::tbitText);
    page->Button(kNext, "next");
    page->Focus = "user";
  } else {
    speech += kPromptPassword;
    page->Input(kUser, "user", username, render::tbitText);
    page->Input(kPassword, "password", "", render::tbitPassword);
    page->Button(kLogin, "login");
    page->Focus = "password";
  }

  page->Audio(environment.SpokenPrompt(speech));
  aResponseInfo.ContentText = page->Render();
}

} // namespace quillet::app
