#include "app/site_login.h"

#include "http/params.h"
#include "http/response.h"
#include "render/template_builder.h"

namespace quillet::app {
namespace {

constexpr const char* cTitle = "Anmeldung";
constexpr const char* cLoginWrong = "Anmeldedaten fehlerhaft.";
constexpr const char* cPromptBoth = "Bitte Anmeldedaten eingeben.";
constexpr const char* cPromptUser = "Bitte Benutzername eingeben.";
constexpr const char* cPromptPassword = "Bitte Kennwort eingeben.";
constexpr const char* cUser = "Benutzer";
constexpr const char* cPassword = "Kennwort";
constexpr const char* cLogin = "Anmelden";
constexpr const char* cNext = "Weiter";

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
  page->Title = cTitle;
  page->FormMethod = render::tbfmPost;
  page->Focus = "user";
  page->Header(cTitle);

  std::string speech;
  std::string username = aData.Username;
  const auto showError = [&] {
    page->Error(aData.LoginErrorText.empty() ? cLoginWrong : aData.LoginErrorText);
    speech += cLoginWrong;
  };

  if (!aData.Notice.empty()) {
    page->Warning(aData.Notice);
    speech += aData.Notice;
  }

  if (environment.LoginType == env::eltUserPassword) {
    if (aData.LoginWrong) {
      showError();
    }
    if ((aData.LoginWrong || !aData.Notice.empty()) && !username.empty())
      page->Focus = "password";
    speech += cPromptBoth;
    page->Input(cUser, "user", username, render::tbitText);
    page->Input(cPassword, "password", "", render::tbitPassword);
    page->Button(cLogin, "login");
  } else if (username.empty() || aData.LoginWrong) {
    if (aData.LoginWrong) {
      showError();
      username.clear();
    }
    speech += cPromptUser;
    page->Input(cUser, "user", username, render::tbitText);
    page->Button(cNext, "next");
    page->Focus = "user";
  } else {
    speech += cPromptPassword;
    page->Input(cUser, "user", username, render::tbitText);
    page->Input(cPassword, "password", "", render::tbitPassword);
    page->Button(cLogin, "login");
    page->Focus = "password";
  }

  page->Speech(speech);
  aResponseInfo.ContentText = page->Render();
}

} // namespace quillet::app
