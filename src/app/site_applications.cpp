/*
 * Reads the choice typed on the app list and renders that list as a page. The two functions share
 * no state; they meet only in the field name "input", which the page writes and the reader asks
 * for. While the page is built, error and empty-list texts are also gathered in a string, so the
 * spoken prompt gives them before the general request to choose.
 */
#include "app/site_applications.h"

#include "http/params.h"
#include "http/response.h"
#include "render/template_builder.h"

namespace quillet::app {
namespace {

constexpr const char* kHeader = "Anwendungen";
constexpr const char* kInputWrong = "Fehler bei der Eingabe.";
constexpr const char* kNoApps = "Keine Anwendungen in Dynamics NAV eingerichtet.";
constexpr const char* kLogout = "Abmelden";
constexpr const char* kBack = "Zurück";
constexpr const char* kChoice = "Auswahl";
constexpr const char* kPrompt = "Bitte Anwendung wählen.";

} // namespace

TSiteApplicationsOutputData
GetSiteApplicationsOutputData(const env::TEnvironmentRequest& aRequest) {
  TSiteApplicationsOutputData data;
  if (aRequest.Params)
    data.Input = aRequest.Params->Value("input");
  return data;
}

void ShowSiteApplications(const TSiteApplicationsInputData& aData,
                          const env::TEnvironmentRequest& aRequest,
                          http::TResponse& aResponseInfo) {
  const env::TEnvironment& environment = *aRequest.Environment;
  // Stands in for a null Apps: the page then shows the top-level header, the empty-list text and
  // "0 - Abmelden".
  const nav::TDynamicsNAVApps empty;
  const nav::TDynamicsNAVApps& apps = aData.Apps ? *aData.Apps : empty;
  const bool inGroup = !apps.OwnerGroupDesc.empty();

  const auto page =
      environment.CreateTemplate(aRequest, environment.Logo.Sites.Contains(env::elsApps), false);
  page->Header(inGroup ? apps.OwnerGroupDesc : std::string(kHeader));

  std::string speech;
  if (aData.InputWrong) {
    page->Error(kInputWrong);
    speech += kInputWrong;
  }
  if (apps.Items.empty()) {
    page->Info(kNoApps);
    speech += kNoApps;
  } else {
    // Choice 0 is taken, so the number is the index plus one: Items[2] is shown as "3 - ".
    for (std::size_t i = 0; i < apps.Items.size(); ++i)
      page->Text(std::to_string(i + 1) + " - " + apps.Items[i].Description, {}, true);
  }
  page->Text(std::string("0 - ") + (inGroup ? kBack : kLogout), {}, true);
  page->Input(kChoice, "input", "", render::tbitInteger);

  page->Title = environment.Code;
  page->Focus = "input";
  speech += kPrompt;
  page->Audio(environment.SpokenPrompt(speech));
  aResponseInfo.ContentText = page->Render();
}

} // namespace quillet::app
