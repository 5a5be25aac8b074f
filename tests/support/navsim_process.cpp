/*
 * Starts quillet-navsim as a child process and returns from the constructor only once its port
 * accepts connections. The port is drawn first and handed over on the command line; the extra
 * arguments are then searched so that Port() and BaseURL() match what the child was really told.
 */
#include "support/navsim_process.h"

#include "support/network.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace quillet::test {

NavSimProcess::NavSimProcess(const std::filesystem::path& aScenario,
                             const std::vector<std::string>& aExtraArguments)
    : fPdfDir(fTemp.Path() / "pdf"), fPort(FreePort()) {
  std::filesystem::create_directories(fPdfDir);
  std::vector<std::string> arguments{"--port",           std::to_string(fPort), "--scenario",
                                     aScenario.string(), "--pdf-dir",           fPdfDir.string()};
  arguments.insert(arguments.end(), aExtraArguments.begin(), aExtraArguments.end());
  // With {"--port", "20555"} among the extras fPort becomes 20555; a trailing "--port" without a
  // value leaves the drawn port.
  if (auto port = std::find(aExtraArguments.begin(), aExtraArguments.end(), "--port");
      port != aExtraArguments.end() && std::next(port) != aExtraArguments.end())
    fPort = static_cast<std::uint16_t>(std::stoi(*std::next(port)));
  fTls = std::find(aExtraArguments.begin(), aExtraArguments.end(), "--tls-cert") !=
         aExtraArguments.end();
  fProcess = std::make_unique<ChildProcess>(
      std::filesystem::path(QUILLET_BIN_DIR) / "quillet-navsim", arguments,
      std::map<std::string, std::string>{{"TMPDIR", fTemp.Path().string()}});
  // The child's error output goes into the exception, because a throwing constructor leaves no
  // object to ask for Log().
  if (!WaitForPort(fPort)) {
    throw std::runtime_error("quillet-navsim did not start: " + fProcess->Stderr());
  }
}

NavSimProcess::~NavSimProcess() {
  Stop();
}

void NavSimProcess::Stop() {
  if (fProcess && fProcess->Running()) {
    fProcess->Signal(SIGTERM);
    fProcess->Wait();
  }
}

std::string NavSimProcess::BaseURL() const {
  return (fTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(fPort) +
         "/DynamicsNAV/WS/";
}

} // namespace quillet::test
