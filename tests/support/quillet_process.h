#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillet::test {

// A complete [Environment<aIndex>] section with the code aCode, plus aExtra lines.
std::string EnvironmentSection(int aIndex, const std::string& aCode,
                               const std::string& aExtra = {});

struct QuilletOptions {
  // The configuration text without the [Common] keys Port and Servername, which are added.
  std::string Ini;
  // Replaces the decimal port text (for example with a hexadecimal one).
  std::string PortText;
  // Runs with the data folder once the configuration is written, before the start.
  std::function<void(const std::filesystem::path&)> Prepare;
  // false leaves the data folder untouched, as on a first start.
  bool WriteConfiguration = true;
  std::filesystem::path Program = std::filesystem::path(QUILLET_BIN_DIR) / "quillet";
  std::vector<std::string> Arguments;
  // Set in addition to QUILLET_COMMON_APPDATA and TMPDIR. Without CUPS_SERVER the program
  // finds no print system: the machine's print stack is shared by every test process, and the
  // printing tests count its jobs, so only a program that names it here may print there.
  std::map<std::string, std::string> Environment;
  // false: the test calls Start() itself.
  bool Start = true;
};

// The real quillet binary with folders of the test's own (temporary common application data
// and temporary folder, kept across restarts), a free port, "Servername" 127.0.0.1.
class QuilletProcess {
public:
  explicit QuilletProcess(QuilletOptions aOptions);
  explicit QuilletProcess(const std::string& aIni, const std::string& aPortText = {},
                          const std::function<void(const std::filesystem::path&)>& aPrepare = {});
  ~QuilletProcess();
  QuilletProcess(const QuilletProcess&) = delete;
  QuilletProcess& operator=(const QuilletProcess&) = delete;

  // Writes the configuration file anew: [Common] with Port=aPortText and Servername, then aIni.
  void Configure(const std::string& aPortText, const std::string& aIni);
  // Starts the program (again), in the same folders.
  void Start();
  // Starts and waits until the port answers; throws with the output when it does not.
  void StartListening();
  // Waits until the console shows the "Press [Enter] to quit" prompt.
  bool WaitForPrompt();
  // Presses Enter and waits for the exit code.
  int Quit();
  // Presses Enter if it still runs (sessions are saved) and kills it when it does not end.
  void Stop();

  std::uint16_t Port() const { return fPort; }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/"; }
  std::string Url(const std::string& aPath) const { return BaseURL() + aPath; }
  std::string Stdout() const { return fChild->Stdout(); }
  std::string Stderr() const { return fChild->Stderr(); }
  ChildProcess& Child() { return *fChild; }
  // TMPDIR/Fennick/QUILLET/ and QUILLET_COMMON_APPDATA/Fennick/QUILLET/
  std::filesystem::path TempPath() const;
  std::filesystem::path DataPath() const;
  std::filesystem::path SessionPath(const std::string& aCode) const;
  // The session file of an environment as text ("" when there is none).
  std::string SessionFile(const std::string& aCode) const;
  // The session file once aReady holds for its text. Changes of sessions reach the file in the
  // background within about a second; this waits up to five seconds and then returns the file
  // as it is.
  std::string SessionFileWhen(const std::string& aCode,
                              const std::function<bool(const std::string&)>& aReady) const;

private:
  QuilletOptions fOptions;
  TempDir fAppData;
  TempDir fTmp;
  std::uint16_t fPort;
  std::unique_ptr<ChildProcess> fChild;
};

} // namespace quillet::test
