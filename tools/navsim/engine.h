#pragma once

#include "nav/messages.h"
#include "scenario.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quillet::navsim {

inline constexpr const char* kFaultDialog =
    "a:Microsoft.Dynamics.Nav.Types.Exceptions.NavNCLDialogException";
inline constexpr const char* kFaultServiceBroker =
    "a:Microsoft.Dynamics.Nav.Service.WebServices.ServiceBrokerException";

// An error NAV reports as a SOAP fault.
class TNavFault : public std::runtime_error {
public:
  TNavFault(const std::string& aText, std::string aCode = kFaultDialog)
      : std::runtime_error(aText), fCode(std::move(aCode)) {}
  const std::string& Code() const { return fCode; }

private:
  std::string fCode;
};

struct TAppsAnswer {
  nav::Apps Apps;
  std::string OwnerGroupDesc;
  std::string OwnerGroupGroupCode;
  std::string StandardAppCode;
};

struct TStepAnswer {
  nav::Controls Screens;
  nav::Audios Audios;
};

// The NAV side of the Handheld codeunit: sessions and the apps of the scenario. Safe to call
// from many threads.
class TEngine {
public:
  TEngine(TScenario aScenario, std::string aPdfDir, std::string aStandardAppForAll);

  // The user whose credentials these are (user names ignore case), or nullptr.
  const TUser* Authenticate(const std::string& aUser, const std::string& aPassword) const;
  bool KnowsCompany(const std::string& aCompany) const;
  const std::string& Service() const { return fScenario.Service; }
  std::vector<std::string> Companies() const { return fScenario.Companies; }

  std::string SessionInit(const TUser& aUser);
  void SessionClose(const TUser& aUser, const std::string& aSessionID);
  TAppsAnswer AppsGet(const TUser& aUser, const std::string& aSessionID,
                      const std::string& aGroupCode);
  TStepAnswer AppRequest(const TUser& aUser, const std::string& aSessionID,
                         const std::string& aAppCode, const nav::Variables& aVariables);

  // What a restart of the NAV service does to the Handheld sessions: all are gone, and every
  // later call naming one gets the fault for an unknown session. Returns how many there were.
  std::size_t ForgetSessions();

private:
  struct TSession {
    std::string User;
    std::string App;
    std::string Screen;
    std::map<std::string, std::string> Values;
  };

  TSession& FindSession(const TUser& aUser, const std::string& aSessionID);
  TStepAnswer Show(const TSession& aSession, const TScreen& aScreen,
                   const std::optional<nav::Control>& aMessage) const;
  std::string Fill(const TSession& aSession, const std::string& aText) const;

  const TScenario fScenario;
  const std::string fPdfDir;
  const std::string fStandardAppForAll;
  std::mutex fMutex;
  std::map<std::string, TSession> fSessions;
};

} // namespace quillet::navsim
