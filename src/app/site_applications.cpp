#include "app/site_applications.h"

#include "http/params.h"
#include "http/response.h"
#include "render/template_builder.h"

namespace quillet::app {
namespace {

constexpr const char* cHeader = "Anwendungen";
constexpr const char* cInputWrong = "Fehler bei der Eingabe.";
constexpr const char* cNoApps = "Keine Anwendungen in Dynamics NAV eingerichtet.";
constexpr const char* cLogout = "Abmelden";
constexpr const char* cBack = "Zurück";
constexpr const char* cChoice = "Auswahl";
constexpr const char* cPrompt = "Bitte Anwendung wählen.";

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
  const nav::TDynamicsNAVApps empty;
  const nav::TDynamicsNAVApps& apps = aData.Apps ? *aData.Apps : empty;
  const bool inGroup = !apps.OwnerGroupDesc.empty();

  const auto page =
      environment.CreateTemplate(aRequest, environment.Logo.Sites.Contains(env::elsApps), false);
  page->Header(inGroup ? apps.OwnerGroupDesc : std::string(cHeader));

  std::string speech;
  if (aData.InputWrong) {
    page->Error(cInputWrong);
    speech += cInputWrong;
  }
  if (apps.Items.empty()) {
    page->Info(cNoApps);
    speech += cNoApps;
  } else {
    for (std::size_t i = 0; i < apps.Items.size(); ++i)
      page->Text(std::to_string(i + 1) + " - " + apps.Items[i].Description, {}, true);
  }
  page->Text(std::string("0 - ") + (inGroup ? cBack : cLogout), {}, true);
  page->Input(cChoice, "input", "", render::tbitNumber);

  page->Title = environment.Code;
  page->Focus = "input";
  speech += cPrompt;
  page->Speech(speech);
  aResponseInfo.ContentText = page->Render();
}

} // namespace quillet::app
