#pragma once

#include "env/environment.h"

#include <string>

namespace quillet::http {
class TResponse;
} // namespace quillet::http

// The login page of an application environment and the reader of its form.
namespace quillet::app {

// What the user submitted on the login page.
struct TSiteLoginOutputData {
  bool Submit = false; // "login" was pressed
  bool Next = false;   // "Weiter" of the two-step login was pressed
  std::string Username;
  std::string Password;
};

// What the login page shows.
struct TSiteLoginInputData {
  std::string Username;       // prefilled user name
  bool LoginWrong = false;    // the previous attempt failed
  std::string LoginErrorText; // empty: "Anmeldedaten fehlerhaft."
  std::string Notice;         // why the terminal has to log in again (shown and spoken)
};

TSiteLoginOutputData GetSiteLoginOutputData(const env::TEnvironmentRequest& aRequest);

// Makes the login page the response's content.
void ShowSiteLogin(const TSiteLoginInputData& aData, const env::TEnvironmentRequest& aRequest,
                   http::TResponse& aResponseInfo);

} // namespace quillet::app
