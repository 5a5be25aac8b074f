/*
 * Runs the real quillet binary as a child process on a configuration and folders of its own. The
 * constructor writes the configuration, lets the test alter it and launches the child; a test then
 * calls WaitForPrompt before it sends requests, and Quit or the destructor ends the run. The child
 * learns its two folders from environment variables, and DataPath and TempPath build the matching
 * paths for the test.
 */
#include "quillet_process.h"

#include "support/network.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace quillet::test {

std::string EnvironmentSection(int aIndex, const std::string& aCode, const std::string& aExtra) {
  return "[Environment" + std::to_string(aIndex) + "]\r\nCode=" + aCode +
         "\r\nNAVWebserviceURI=http://127.0.0.1:1/DynamicsNAV/WS/\r\n"
         "NAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS AG\r\n" +
         aExtra;
}

QuilletProcess::QuilletProcess(const std::string& aIni, const std::string& aPortText,
                               const std::function<void(const std::filesystem::path&)>& aPrepare)
    : fPort(FreePort()) {
  std::filesystem::create_directories(DataPath());
  std::ofstream ini(DataPath() / "quillet.ini", std::ios::binary);
  // The caller's text follows the [Common] keys directly, so its lines belong to [Common] until it
  // opens a section itself.
  ini << "[Common]\r\nPort=" << (aPortText.empty() ? std::to_string(fPort) : aPortText)
      << "\r\nServername=127.0.0.1\r\n"
      << aIni;
  // Closing puts the buffered text on disk before aPrepare or the child looks at the file.
  ini.close();
  if (aPrepare) {
    aPrepare(DataPath());
  }
  fChild = std::make_unique<ChildProcess>(
      std::filesystem::path(QUILLET_BIN_DIR) / "quillet", std::vector<std::string>{},
      std::map<std::string, std::string>{{"QUILLET_COMMON_APPDATA", fAppData.Path().string()},
                                         {"TMPDIR", fTmp.Path().string()}});
}

QuilletProcess::~QuilletProcess() {
  if (fChild->Running()) {
    Quit();
  }
}

bool QuilletProcess::WaitForPrompt() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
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

int QuilletProcess::Quit() {
  fChild->WriteStdin("\n");
  return fChild->Wait().value_or(-1);
}

std::filesystem::path QuilletProcess::TempPath() const {
  return fTmp.Path() / "Fennick" / "QUILLET";
}

std::filesystem::path QuilletProcess::DataPath() const {
  return fAppData.Path() / "Fennick" / "QUILLET";
}

} // namespace quillet::test
