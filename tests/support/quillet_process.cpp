/*
 * Runs the quillet binary against private data and temporary folders. The constructor writes the
 * configuration, lets the test prepare the data folder and then starts the child, each step being
 * optional. Folders and port belong to this object and not to the child, so Stop() or Quit()
 * followed by Start() continues with the same files.
 */
#include "support/quillet_process.h"

#include "support/network.h"
#include "support/read_file.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillet::test {

// aExtra follows directly after the last key, so its lines belong to this section until it opens
// another one.
std::string EnvironmentSection(int aIndex, const std::string& aCode, const std::string& aExtra) {
  return "[Environment" + std::to_string(aIndex) + "]\r\nCode=" + aCode +
         "\r\nNAVWebserviceURI=http://127.0.0.1:1/DynamicsNAV/WS/\r\n"
         "NAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS AG\r\n" +
         aExtra;
}

QuilletProcess::QuilletProcess(QuilletOptions aOptions)
    : fOptions(std::move(aOptions)), fPort(FreePort()) {
  if (fOptions.WriteConfiguration) {
    // PortText changes only what the file says; Port(), BaseURL() and StartListening() keep using
    // the drawn port.
    Configure(fOptions.PortText.empty() ? std::to_string(fPort) : fOptions.PortText, fOptions.Ini);
  }
  if (fOptions.Prepare) {
    fOptions.Prepare(DataPath());
  }
  if (fOptions.Start) {
    Start();
  }
}

QuilletProcess::QuilletProcess(const std::string& aIni, const std::string& aPortText,
                               const std::function<void(const std::filesystem::path&)>& aPrepare)
    : QuilletProcess([&] {
        QuilletOptions options;
        options.Ini = aIni;
        options.PortText = aPortText;
        options.Prepare = aPrepare;
        return options;
      }()) {}

QuilletProcess::~QuilletProcess() {
  Stop();
}

// Truncates the file, so nothing of an earlier configuration remains. Keys at the start of aIni
// that precede any section header fall under [Common].
void QuilletProcess::Configure(const std::string& aPortText, const std::string& aIni) {
  std::filesystem::create_directories(DataPath());
  std::ofstream ini(DataPath() / "quillet.ini", std::ios::binary | std::ios::trunc);
  ini << "[Common]\r\nPort=" << aPortText << "\r\nServername=127.0.0.1\r\n" << aIni;
}

void QuilletProcess::Start() {
  std::map<std::string, std::string> environment = fOptions.Environment;
  // The two folders are assigned after the copy and override the test's own entries, whereas
  // try_emplace below keeps a CUPS_SERVER the test has set.
  environment["QUILLET_COMMON_APPDATA"] = fAppData.Path().string();
  environment["TMPDIR"] = fTmp.Path().string();
  environment.try_emplace("CUPS_SERVER", (fTmp.Path() / "no-print-system.sock").string());
  // Replaces the previous child object, so Stdout() and Stderr() refer to the newest run only.
  fChild = std::make_unique<ChildProcess>(fOptions.Program, fOptions.Arguments, environment);
}

void QuilletProcess::StartListening() {
  Start();
  if (!WaitForPort(fPort)) {
    throw std::runtime_error("quillet did not start: " + Stdout() + Stderr());
  }
}

bool QuilletProcess::WaitForPrompt() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // The output is checked before the process state, so a prompt already captured counts even if
    // the program has ended since. A program that dies without a prompt ends the wait early.
    if (Stdout().find("Press [Enter] to quit") != std::string::npos) {
      return true;
    }
    if (!fChild->Running()) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Gives -1 when the wait yields no exit code; unlike Stop() it does not kill the program then.
int QuilletProcess::Quit() {
  fChild->WriteStdin("\n");
  return fChild->Wait().value_or(-1);
}

// Does nothing without a running child, so it can follow Quit() or an object that was never
// started.
void QuilletProcess::Stop() {
  if (fChild && fChild->Running()) {
    fChild->WriteStdin("\n");
    if (!fChild->Wait()) {
      fChild->Signal(SIGKILL);
      fChild->Wait(std::chrono::seconds(5));
    }
  }
}

std::filesystem::path QuilletProcess::TempPath() const {
  return fTmp.Path() / "Fennick" / "QUILLET";
}

std::filesystem::path QuilletProcess::DataPath() const {
  return fAppData.Path() / "Fennick" / "QUILLET";
}

std::filesystem::path QuilletProcess::SessionPath(const std::string& aCode) const {
  return TempPath() / ("Sessions-" + aCode + ".ini");
}

std::string QuilletProcess::SessionFile(const std::string& aCode) const {
  return ReadFile(SessionPath(aCode));
}

// The last text read is returned even when aReady never held, so the caller still has to check it.
std::string
QuilletProcess::SessionFileWhen(const std::string& aCode,
                                const std::function<bool(const std::string&)>& aReady) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string text = SessionFile(aCode);
  while (!aReady(text) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = SessionFile(aCode);
  }
  return text;
}

} // namespace quillet::test
