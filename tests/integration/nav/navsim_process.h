#pragma once

#include "nav/dynamicsnav.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillet::nav::test {

// quillet-navsim on a free loopback port, in a temporary folder of its own.
class TNavSim {
public:
  // With the test scenario of this folder unless the arguments name another one.
  explicit TNavSim(const std::vector<std::string>& aExtraArguments = {});

  std::uint16_t Port() const { return fPort; }
  // "http://127.0.0.1:<port>/DynamicsNAV/WS/"
  std::string BaseURL() const;
  const std::filesystem::path& PdfDir() const { return fPdfDir; }
  std::string Log() const { return fProcess->Stderr(); }

  // A client for the scenario's service and company, with credentials.
  TDynamicsNAV Client(const std::string& aUser = "ANNA",
                      const std::string& aPassword = "geheim:1") const;

private:
  quillet::test::TempDir fTemp;
  std::filesystem::path fPdfDir;
  std::uint16_t fPort = 0;
  std::unique_ptr<quillet::test::ChildProcess> fProcess;
};

} // namespace quillet::nav::test
