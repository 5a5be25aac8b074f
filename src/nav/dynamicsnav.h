#pragma once

#include "metrics/nav_call.h"
#include "nav/appresult.h"
#include "nav/handheld.h"
#include "nav/systemservice.h"
#include "nav/transport.h"
#include "nav/webservice_url.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::nav {

enum class TDynamicsNAVAppType { dnatApp, dnatGroup };
using enum TDynamicsNAVAppType;

struct TDynamicsNAVApp {
  TDynamicsNAVAppType Typ = dnatApp;
  std::string Code;        // app code (the path segment the app runs under) or group code
  std::string Description; // caption shown in the list
};

// The entries of one level of NAV's app list, in NAV's order.
struct TDynamicsNAVApps {
  std::vector<TDynamicsNAVApp> Items;
  std::string OwnerGroupGroupCode; // group code of the level above; empty: the top level
  std::string OwnerGroupDesc;      // caption of the listed group; empty at the top level
  std::string StandardAppCode;     // app to open right after login; empty for none
};

// "Application" gives dnatApp, "Group" dnatGroup (exact case); anything else dnatApp.
TDynamicsNAVAppType StrToDynamicsNAVAppType(const std::string& aType);

// The client through which one request talks to NAV. Every call builds its own SOAP proxy; the
// HTTP connections come from the shared TNavConnections when one is set (kept connections),
// else each call opens its own. All texts are UTF-8.
class TDynamicsNAV {
public:
  TDynamicsNAV() = default;

  const std::string& SessionID() const { return fSessionID; }
  void SetSessionID(std::string aValue) { fSessionID = std::move(aValue); }
  const std::string& Username() const { return fUsername; }
  void SetUsername(std::string aValue) { fUsername = std::move(aValue); }
  const std::string& Password() const { return fPassword; }
  void SetPassword(std::string aValue) { fPassword = std::move(aValue); }
  // Base URL of NAV's SOAP services; made to end in "/" by the first call.
  const std::string& WebserviceURI() const { return fWebserviceURI; }
  void SetWebserviceURI(std::string aValue) { fWebserviceURI = std::move(aValue); }
  // Name under which the Handheld codeunit is published.
  const std::string& WebserviceName() const { return fWebserviceName; }
  void SetWebserviceName(std::string aValue) { fWebserviceName = std::move(aValue); }
  // NAV company whose codeunit service is called (URL-escaped if it needs escaping).
  const std::string& DefaultCompanyName() const { return fDefaultCompanyName; }
  void SetDefaultCompanyName(std::string aValue) { fDefaultCompanyName = std::move(aValue); }

  // Time allowed to connect, and for the whole call ("NAVConnectTimeout", "NAVTimeout"; zero:
  // libcurl's own limits).
  std::chrono::milliseconds ConnectTimeout() const { return fConnectTimeout; }
  void SetConnectTimeout(std::chrono::milliseconds aValue) { fConnectTimeout = aValue; }
  std::chrono::milliseconds Timeout() const { return fTimeout; }
  void SetTimeout(std::chrono::milliseconds aValue) { fTimeout = aValue; }
  // Kept connections to NAV shared by the clients of the server ("NAVKeepAlive"); null: one
  // connection per call.
  void SetConnections(std::shared_ptr<TNavConnections> aValue) { fConnections = std::move(aValue); }
  // How to answer NAV's authentication ("NAVAuthentication"), the users' Kerberos tickets (null:
  // no Kerberos) and NAV's service principal ("NAVServicePrincipal"; empty: HTTP/<host>).
  void SetAuthentication(TNavAuthentication aValue) { fAuthentication = aValue; }
  void SetKerberos(std::shared_ptr<TKerberosTickets> aValue) { fKerberos = std::move(aValue); }
  void SetServicePrincipal(std::string aValue) { fServicePrincipal = std::move(aValue); }
  // Drops the Kerberos tickets of Username (logout); nothing without Kerberos.
  void DropTickets();
  // Additional CA certificates for NAV's HTTPS certificate ("NAVCAFile").
  const std::string& CAFile() const { return fCAFile; }
  void SetCAFile(std::string aValue) { fCAFile = std::move(aValue); }

  // Told of every finished NAV call (operation, duration, outcome), failed ones included; it
  // must not throw.
  using TCallObserver = std::function<void(const metrics::TNavCall&)>;
  void SetCallObserver(TCallObserver aObserver) { fCallObserver = std::move(aObserver); }

  // Tests credentials against NAV's system service: false only when NAV answers 401; any other
  // HTTP failure gives true (a later call reports it); faults and unreadable answers throw.
  // With both arguments empty, Username and Password are tested.
  bool CheckLogin(const std::string& aUsername, const std::string& aPassword);
  // Opens a NAV session and returns its identifier; SessionID stays unchanged.
  std::string SessionInit();
  // Closes the NAV session SessionID.
  void SessionClose();
  // The entries of one level; aGroupCode empty for the top level.
  TDynamicsNAVApps AppsGet(const std::string& aGroupCode);
  // Runs one step of an app with the submitted values, in their order.
  TDynamicsNAVAppResult AppRequest(const std::string& aAppCode, const Variables& aVariables);

private:
  std::string GetWebserviceURL(TDynamicsNAVWebservice aService);
  TSoapEndpoint Endpoint(TDynamicsNAVWebservice aService, const std::string& aUsername,
                         const std::string& aPassword);
  SystemService_Port GetSystemService(const std::string& aUsername, const std::string& aPassword);
  Handheld_Port GetHandheld(const std::string& aUsername = {}, const std::string& aPassword = {});
  // Runs one NAV call and tells the observer how it went.
  template <class TCall> auto Observed(metrics::TNavOperation aOperation, TCall&& aCall);

  std::string fSessionID;
  std::string fUsername;
  std::string fPassword;
  std::string fWebserviceURI;
  std::string fWebserviceName;
  std::string fDefaultCompanyName;
  std::chrono::milliseconds fConnectTimeout{};
  std::chrono::milliseconds fTimeout{};
  std::shared_ptr<TNavConnections> fConnections;
  std::string fCAFile;
  TNavAuthentication fAuthentication = naAuto;
  std::shared_ptr<TKerberosTickets> fKerberos;
  std::string fServicePrincipal;
  TCallObserver fCallObserver;
};

} // namespace quillet::nav
