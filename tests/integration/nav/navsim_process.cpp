#include "navsim_process.h"

#include "support/network.h"

#include <algorithm>
#include <stdexcept>

namespace quillet::nav::test {

TNavSim::TNavSim(const std::vector<std::string>& aExtraArguments) {
  fPdfDir = fTemp.Path() / "pdf";
  fPort = quillet::test::FreePort();
  std::vector<std::string> arguments = {
      "--port",     std::to_string(fPort),
      "--scenario", std::string(QUILLET_TEST_DIR) + "/scenario.json",
      "--pdf-dir",  fPdfDir.string()};
  arguments.insert(arguments.end(), aExtraArguments.begin(), aExtraArguments.end());
  fProcess = std::make_unique<quillet::test::ChildProcess>(
      std::string(QUILLET_BIN_DIR) + "/quillet-navsim", arguments,
      std::map<std::string, std::string>{{"TMPDIR", fTemp.Path().string()}});
  if (!quillet::test::WaitForPort(fPort))
    throw std::runtime_error("quillet-navsim did not start: " + fProcess->Stderr());
}

std::string TNavSim::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(fPort) + "/DynamicsNAV/WS/";
}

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
