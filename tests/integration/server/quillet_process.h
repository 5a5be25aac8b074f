#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quillet::test {

// A complete [Environment<aIndex>] section with the code aCode, plus aExtra lines.
std::string EnvironmentSection(int aIndex, const std::string& aCode,
                               const std::string& aExtra = {});

// The real quillet binary in console mode with a configuration of the test's own: temporary
// common application data and temporary folders, a free port, "Servername" 127.0.0.1.
class QuilletProcess {
public:
  // aIni is the configuration text without the [Common] keys Port and Servername, which are
  // added; aPortText replaces the decimal port text (for example a hexadecimal one). aPrepare
  // runs with the data folder before the process starts.
  explicit QuilletProcess(const std::string& aIni, const std::string& aPortText = {},
                          const std::function<void(const std::filesystem::path&)>& aPrepare = {});
  ~QuilletProcess();

  // Waits until the console shows the "Press [Enter] to quit" prompt.
  bool WaitForPrompt();
  // Presses Enter and waits for the exit code.
  int Quit();

  std::uint16_t Port() const { return fPort; }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/"; }
  std::string Url(const std::string& aPath) const { return BaseURL() + aPath; }
  std::string Stdout() const { return fChild->Stdout(); }
  ChildProcess& Child() { return *fChild; }
  // TMPDIR/Fennick/QUILLET/ and QUILLET_COMMON_APPDATA/Fennick/QUILLET/
  std::filesystem::path TempPath() const;
  std::filesystem::path DataPath() const;

private:
  TempDir fAppData;
  TempDir fTmp;
  std::uint16_t fPort;
  std::unique_ptr<ChildProcess> fChild;
};

} // namespace quillet::test
