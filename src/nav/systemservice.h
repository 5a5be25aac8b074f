#pragma once

#include "nav/messages.h"
#include "nav/soap.h"

#include <string>

namespace quillet::nav {

inline constexpr std::string_view kCompaniesSoapAction =
    "urn:microsoft-dynamics-schemas/nav/system/:Companies";

// NAV's system service; only Companies is used, to test credentials.
class SystemService_Port {
public:
  explicit SystemService_Port(TSoapCall aCall) : fCall(std::move(aCall)) {}

  Companies_Result Companies();

private:
  TSoapCall fCall;
};

} // namespace quillet::nav
