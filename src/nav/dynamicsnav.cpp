#include "nav/dynamicsnav.h"

#include "nav/errors.h"

namespace quillet::nav {

namespace {

constexpr const char* kNilSessionID = "{00000000-0000-0000-0000-000000000000}";

Variables VariablesFromLines(const std::vector<std::string>& aLines) {
  Variables variables;
  variables.reserve(aLines.size());
  for (const std::string& line : aLines) {
    auto equals = line.find('=');
    if (equals == std::string::npos)
      variables.push_back(Variable{});
    else
      variables.push_back(Variable{line.substr(0, equals), line.substr(equals + 1)});
  }
  return variables;
}

} // namespace

TDynamicsNAVAppType StrToDynamicsNAVAppType(const std::string& aType) {
  if (aType == "Group")
    return dnatGroup;
  return dnatApp;
}

std::string TDynamicsNAV::GetWebserviceURL(TDynamicsNAVWebservice aService) {
  return WebserviceURL(aService, fWebserviceURI, fWebserviceName, fDefaultCompanyName);
}

TSoapEndpoint TDynamicsNAV::Endpoint(TDynamicsNAVWebservice aService, const std::string& aUsername,
                                     const std::string& aPassword) {
  TSoapEndpoint endpoint;
  endpoint.URL = GetWebserviceURL(aService);
  // Explicit credentials win when either is given; otherwise the client's own.
  bool explicitGiven = !aUsername.empty() || !aPassword.empty();
  endpoint.Username = explicitGiven ? aUsername : fUsername;
  endpoint.Password = explicitGiven ? aPassword : fPassword;
  endpoint.ConnectTimeout = fConnectTimeout;
  endpoint.Timeout = fTimeout;
  endpoint.CAFile = fCAFile;
  endpoint.Connections = fConnections;
  return endpoint;
}

SystemService_Port TDynamicsNAV::GetSystemService(const std::string& aUsername,
                                                  const std::string& aPassword) {
  return SystemService_Port(SoapCallTo(Endpoint(dnwsSystemService, aUsername, aPassword)));
}

Handheld_Port TDynamicsNAV::GetHandheld(const std::string& aUsername,
                                        const std::string& aPassword) {
  return Handheld_Port(SoapCallTo(Endpoint(dnwsHandheld, aUsername, aPassword)));
}

bool TDynamicsNAV::CheckLogin(const std::string& aUsername, const std::string& aPassword) {
  try {
    GetSystemService(aUsername, aPassword).Companies();
    return true;
  } catch (const THttpError& error) {
    // Only NAV's 401 means refused credentials; any other HTTP failure shows in a later call.
    return error.StatusCode() != 401;
  }
}

std::string TDynamicsNAV::SessionInit() {
  std::string sessionID = kNilSessionID;
  GetHandheld().SessionInit(sessionID);
  return sessionID;
}

void TDynamicsNAV::SessionClose() {
  GetHandheld().SessionClose(fSessionID);
}

TDynamicsNAVApps TDynamicsNAV::AppsGet(const std::string& aGroupCode) {
  TDynamicsNAVApps result;
  Apps apps;
  GetHandheld().AppsGet(fSessionID, aGroupCode, apps, result.OwnerGroupDesc,
                        result.OwnerGroupGroupCode, result.StandardAppCode);
  result.Items.reserve(apps.size());
  for (App& app : apps)
    result.Items.push_back(TDynamicsNAVApp{StrToDynamicsNAVAppType(app.Type_), std::move(app.Code),
                                           std::move(app.Description)});
  return result;
}

TDynamicsNAVAppResult TDynamicsNAV::AppRequest(const std::string& aAppCode,
                                               const std::vector<std::string>& aVariables) {
  Variables variables = VariablesFromLines(aVariables);
  Controls screens;
  Audios audios;
  GetHandheld().AppRequest(fSessionID, aAppCode, variables, screens, audios);
  return TDynamicsNAVAppResult::FromAnswer(screens, audios);
}

} // namespace quillet::nav
