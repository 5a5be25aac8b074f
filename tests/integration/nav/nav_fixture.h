#pragma once

#include "nav/dynamicsnav.h"
#include "support/navsim_process.h"

#include <string>
#include <vector>

namespace quillet::nav::test {

// quillet-navsim with the test scenario of this folder unless the arguments name another one.
class TNavSim : public quillet::test::NavSimProcess {
public:
  explicit TNavSim(const std::vector<std::string>& aExtraArguments = {});

  // A client for the scenario's service and company, with credentials.
  TDynamicsNAV Client(const std::string& aUser = "ANNA",
                      const std::string& aPassword = "geheim:1") const;
};

} // namespace quillet::nav::test
