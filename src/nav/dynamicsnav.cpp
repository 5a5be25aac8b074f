/*
 * Makes a client's SOAP calls to NAV and reports how long each took and how it ended. Endpoint
 * gathers the URL, credentials, time limits and connections from the fields, GetSystemService and
 * GetHandheld wrap it in a port, and the calls on that port run inside Observed, which passes
 * exceptions on after reporting them. SessionClose, AppsGet and AppRequest send fSessionID, so it
 * must hold the session's ID before they are called.
 */
#include "nav/dynamicsnav.h"

#include "nav/call_result.h"
#include "nav/errors.h"
#include "nav/kerberos_names.h"
#include "nav/kerberos_tickets.h"

#include <type_traits>

namespace quillet::nav {

namespace {

constexpr const char* kNilSessionID = "{00000000-0000-0000-0000-000000000000}";

} // namespace

template <class TCall>
auto TDynamicsNAV::Observed(metrics::TNavOperation aOperation, TCall&& aCall) {
  const auto started = std::chrono::steady_clock::now();
  const auto report = [&](metrics::TNavResult aResult) {
    if (fCallObserver)
      fCallObserver({aOperation, std::chrono::steady_clock::now() - started, aResult});
  };
  try {
    // A void result cannot be held in a variable, hence the two branches. The report comes once
    // the call has returned, so its time covers the whole exchange.
    if constexpr (std::is_void_v<decltype(aCall())>) {
      aCall();
      report(metrics::nrOk);
    } else {
      auto result = aCall();
      report(metrics::nrOk);
      return result;
    }
  } catch (const std::exception& error) {
    report(NavCallResult(error));
    // Rethrows the original object with its own type, which CheckLogin needs to catch THttpError.
    throw;
  } catch (...) {
    report(metrics::nrHttp);
    throw;
  }
}

TDynamicsNAVAppType StrToDynamicsNAVAppType(const std::string& aType) {
  if (aType == "Group")
    return dnatGroup;
  // Anything but the exact text "Group", an empty type included, counts as an app.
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
  // User and password switch together: a given user with an empty password goes out with the empty
  // one, never with fPassword.
  endpoint.Username = explicitGiven ? aUsername : fUsername;
  endpoint.Password = explicitGiven ? aPassword : fPassword;
  endpoint.ConnectTimeout = fConnectTimeout;
  endpoint.Timeout = fTimeout;
  endpoint.CAFile = fCAFile;
  endpoint.Connections = fConnections;
  endpoint.Authentication = fAuthentication;
  endpoint.Kerberos = fKerberos;
  endpoint.ServicePrincipal = fServicePrincipal;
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

void TDynamicsNAV::DropTickets() {
  if (!fKerberos)
    return;
  // The tickets are named by the current fUsername and fPassword, so to drop a user's tickets this
  // has to run before either field changes.
  const std::string principal = KerberosClientPrincipal(fUsername, fKerberos->Realm());
  if (!principal.empty())
    fKerberos->Forget(principal, fPassword);
}

bool TDynamicsNAV::CheckLogin(const std::string& aUsername, const std::string& aPassword) {
  // The companies are asked for only to see whether NAV accepts the credentials; the list is
  // dropped. Refused credentials give false, a THttpError of another kind gives true, and an
  // exception of another type goes on to the caller. Observed has reported the failure in each
  // case.
  try {
    Observed(metrics::nopCompanies, [&] { GetSystemService(aUsername, aPassword).Companies(); });
    return true;
  } catch (const THttpError& error) {
    // Only refused credentials fail the check; any other HTTP failure shows in a later call.
    return error.Kind() != nfCredentialsRefused;
  }
}

std::string TDynamicsNAV::SessionInit() {
  // The port's SessionInit may replace this value. fSessionID is not touched here, so the caller
  // has to keep the returned ID.
  std::string sessionID = kNilSessionID;
  Observed(metrics::nopSessionInit, [&] { GetHandheld().SessionInit(sessionID); });
  return sessionID;
}

void TDynamicsNAV::SessionClose() {
  Observed(metrics::nopSessionClose, [&] { GetHandheld().SessionClose(fSessionID); });
}

TDynamicsNAVApps TDynamicsNAV::AppsGet(const std::string& aGroupCode) {
  TDynamicsNAVApps result;
  Apps apps;
  // Only the exchange is timed. The port gets the group fields of result directly, while the rows
  // go through apps and are converted afterwards.
  Observed(metrics::nopAppsGet, [&] {
    GetHandheld().AppsGet(fSessionID, aGroupCode, apps, result.OwnerGroupDesc,
                          result.OwnerGroupGroupCode, result.StandardAppCode);
  });
  result.Items.reserve(apps.size());
  for (App& app : apps)
    result.Items.push_back(TDynamicsNAVApp{StrToDynamicsNAVAppType(app.Type_), std::move(app.Code),
                                           std::move(app.Description)});
  return result;
}

TDynamicsNAVAppResult TDynamicsNAV::AppRequest(const std::string& aAppCode,
                                               const Variables& aVariables) {
  Controls screens;
  Audios audios;
  Observed(metrics::nopAppRequest,
           [&] { GetHandheld().AppRequest(fSessionID, aAppCode, aVariables, screens, audios); });
  // This runs outside Observed, so a failure while converting the answer is not reported as a
  // failed call.
  return TDynamicsNAVAppResult::FromAnswer(screens, audios);
}

} // namespace quillet::nav
