#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillet::test {

// quillet-navsim with a scenario on a free loopback port, in a temporary folder of its own;
// its PDF files in a folder of the test's own.
class NavSimProcess {
public:
  // aExtraArguments come after the scenario: a "--scenario" among them replaces aScenario, a
  // "--port" the free port (a simulator started again where another ran).
  explicit NavSimProcess(const std::filesystem::path& aScenario,
                         const std::vector<std::string>& aExtraArguments = {});
  ~NavSimProcess();
  NavSimProcess(const NavSimProcess&) = delete;
  NavSimProcess& operator=(const NavSimProcess&) = delete;

  std::uint16_t Port() const { return fPort; }
  // "http://127.0.0.1:<port>/DynamicsNAV/WS/" ("https" when started with --tls-cert)
  std::string BaseURL() const;
  const std::filesystem::path& PdfDir() const { return fPdfDir; }
  std::string Log() const { return fProcess->Stderr(); }
  // Ends the simulator with SIGTERM.
  void Stop();

private:
  TempDir fTemp;
  std::filesystem::path fPdfDir;
  std::uint16_t fPort = 0;
  bool fTls = false;
  std::unique_ptr<ChildProcess> fProcess;
};

} // namespace quillet::test
