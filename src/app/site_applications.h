#pragma once

#include "env/environment.h"
#include "nav/dynamicsnav.h"

#include <string>

namespace quillet::http {
class TResponse;
} // namespace quillet::http

// The list of apps and groups that NAV offers the user, and the reader of its form.
namespace quillet::app {

// What the user submitted on the app list: the value of "input".
struct TSiteApplicationsOutputData {
  std::string Input;
};

// What the app list shows; Apps is borrowed.
struct TSiteApplicationsInputData {
  bool InputWrong = false;
  const nav::TDynamicsNAVApps* Apps = nullptr;
};

TSiteApplicationsOutputData GetSiteApplicationsOutputData(const env::TEnvironmentRequest& aRequest);

// Makes the app-list page the response's content: the entries numbered from 1, then choice 0
// ("Zurück" inside a group, "Abmelden" at the top level), and the number field "input".
void ShowSiteApplications(const TSiteApplicationsInputData& aData,
                          const env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo);

} // namespace quillet::app
