#include "nav_fixture.h"

namespace quillet::nav::test {

TNavSim::TNavSim(const std::vector<std::string>& aExtraArguments)
    : NavSimProcess(std::string(QUILLET_TEST_DIR) + "/scenario.json", aExtraArguments) {}

TDynamicsNAV TNavSim::Client(const std::string& aUser, const std::string& aPassword) const {
  TDynamicsNAV nav;
  nav.SetWebserviceURI(BaseURL());
  nav.SetWebserviceName("HH");
  nav.SetDefaultCompanyName("Lager%20S%C3%BCd%20GmbH");
  nav.SetUsername(aUser);
  nav.SetPassword(aPassword);
  return nav;
}

} // namespace quillet::nav::test
