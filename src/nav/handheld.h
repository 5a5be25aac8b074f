#pragma once

#include "nav/messages.h"
#include "nav/soap.h"

#include <string>

namespace quillet::nav {

// The SOAPAction of an operation of the Handheld codeunit service.
std::string HandheldSoapAction(std::string_view aOperation);

// The Handheld codeunit service. One proxy serves the calls of one NAV client operation.
class Handheld_Port {
public:
  explicit Handheld_Port(TSoapCall aCall) : fCall(std::move(aCall)) {}

  void SessionInit(std::string& sessionID);
  void SessionClose(const std::string& sessionID);
  void AppsGet(const std::string& sessionID, const std::string& groupCode, Apps& apps,
               std::string& ownerGroupDesc, std::string& ownerGroupGroupCode,
               std::string& standardAppCode);
  void AppRequest(const std::string& sessionID, const std::string& appCode,
                  const Variables& variables, Controls& screens, Audios& audios);

private:
  TSoapCall fCall;
};

} // namespace quillet::nav
