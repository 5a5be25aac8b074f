#pragma once

#include "platform/service_controller.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::host {

// How the service is known to the service manager.
struct TWindowsServiceOptions {
  // The service's key name (on Linux the unit "<Name>.service").
  std::string Name;
  std::string DisplayName;
  // Set at installation; the display name stands in for an empty one.
  std::string Description;
};

// The server as a service of the operating system's service manager, which on Linux is
// systemd: the unit is installed, started, stopped and removed from the program's own command
// line, and the program finds out whether systemd started it. Products derive from this class
// and offer their options as a static DefaultServiceOptions().
class TWindowsService {
public:
  // The system's service manager; messages go to standard output, reasons of failures to
  // standard error.
  explicit TWindowsService(const TWindowsServiceOptions& aOptions);
  TWindowsService(const TWindowsServiceOptions& aOptions,
                  std::unique_ptr<platform::IServiceManager> aManager, std::ostream& aOut,
                  std::ostream& aErr);
  virtual ~TWindowsService();
  TWindowsService(const TWindowsService&) = delete;
  TWindowsService& operator=(const TWindowsService&) = delete;

  const TWindowsServiceOptions& Options() const { return fOptions; }

  // The values in use, filled from the options.
  std::string ServiceName;
  std::string ServiceDisplayName;
  std::string ServiceDescription;

  // Acts on every argument in turn: "/install", "/uninstall", "/start", "/stop" (also spelt
  // "--install", ...); anything else prints the usage text. One message line each. Where the
  // service manager cannot be asked (systemd does not run), each switch says so and does
  // nothing; the usage text needs no service manager.
  void ExecuteCommandLineParameters(const std::vector<std::string>& aArguments);

  // True when systemd runs this process as the service: it gave the process a notification
  // socket, or it reports the unit starting with this process as its main process. Asked once:
  // the answer cannot change while the process runs.
  bool LaunchedBySCM();

  // The service as "/install" registers it with the service manager, for the program
  // ExecutablePath(). The Debian package ships the unit made from the same definition.
  platform::TServiceDefinition Definition() const;

protected:
  void ApplyOptions(const TWindowsServiceOptions& aOptions);

  // The program installed as the service; its file name heads the usage text.
  virtual std::string ExecutablePath() const;

  // How long "/uninstall" waits for the service to stop.
  std::chrono::milliseconds fStopTimeout = std::chrono::seconds(30);

private:
  void Install();
  void Uninstall();
  void Stop();
  void Start();
  void Usage();
  bool Installed();
  // Opens the controller on the first switch; false (and a message naming aArgument) when the
  // service manager cannot be asked.
  bool ServiceManagerAnswers(const std::string& aArgument);
  void WriteLine(const std::string& aText);

  TWindowsServiceOptions fOptions;
  std::unique_ptr<platform::IServiceManager> fManager;
  std::unique_ptr<platform::IServiceController> fController;
  std::ostream& fOut;
  std::ostream& fErr;
  std::optional<bool> fLaunchedBySCM;
};

} // namespace quillet::host
