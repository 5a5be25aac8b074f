#include "host/windows_service.h"

#include "nalo/project.h"
#include "platform/executable.h"
#include "platform/systemd_service_controller.h"
#include "text/ascii.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace quillet::host {

namespace {

using platform::TServiceState;

// Accepted besides the switches themselves, for those used to GNU programs.
std::string Switch(const std::string& aArgument) {
  if (aArgument == "--install" || aArgument == "--uninstall" || aArgument == "--start" ||
      aArgument == "--stop") {
    return "/" + aArgument.substr(2);
  }
  return aArgument;
}

// The service's account: its name in lower case (system user names are lower case).
std::string UserName(const std::string& aServiceName) {
  return text::AsciiLowerCopy(aServiceName);
}

} // namespace

TWindowsService::TWindowsService(const TWindowsServiceOptions& aOptions)
    : TWindowsService(aOptions, std::make_unique<platform::TSystemdServiceManager>(), std::cout,
                      std::cerr) {}

TWindowsService::TWindowsService(const TWindowsServiceOptions& aOptions,
                                 std::unique_ptr<platform::IServiceManager> aManager,
                                 std::ostream& aOut, std::ostream& aErr)
    : fOptions(aOptions), fManager(std::move(aManager)), fOut(aOut), fErr(aErr) {
  ApplyOptions(fOptions);
}

TWindowsService::~TWindowsService() = default;

void TWindowsService::ApplyOptions(const TWindowsServiceOptions& aOptions) {
  ServiceName = aOptions.Name;
  ServiceDisplayName = aOptions.DisplayName;
  ServiceDescription = aOptions.Description;
}

std::string TWindowsService::ExecutablePath() const {
  return platform::ExecutablePath();
}

bool TWindowsService::LaunchedBySCM() {
  if (!fLaunchedBySCM) {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    if (socket != nullptr && *socket != '\0') {
      fLaunchedBySCM = true;
    } else {
      // Only this process's own unit start counts: a console run while the service is starting
      // is not the service.
      const platform::TServiceStatus status = fManager->Open(ServiceName)->QueryStatus();
      fLaunchedBySCM = status.State == TServiceState::ssStarting && status.MainPid == ::getpid();
    }
  }
  return *fLaunchedBySCM;
}

// Only the switches ask the service manager: the usage is printed also where systemd does not
// run (a container, a chroot), and a switch there says why it cannot act.
void TWindowsService::ExecuteCommandLineParameters(const std::vector<std::string>& aArguments) {
  for (const std::string& argument : aArguments) {
    const std::string command = Switch(argument);
    if (command != "/install" && command != "/uninstall" && command != "/stop" &&
        command != "/start") {
      Usage();
    } else if (ServiceManagerAnswers(argument)) {
      if (command == "/install") {
        Install();
      } else if (command == "/uninstall") {
        Uninstall();
      } else if (command == "/stop") {
        Stop();
      } else {
        Start();
      }
    }
  }
}

bool TWindowsService::ServiceManagerAnswers(const std::string& aArgument) {
  if (!fController) {
    fController = fManager->Open(ServiceName);
  }
  if (fController->GetState() != TServiceState::ssErrorRetrievingState) {
    return true;
  }
  WriteLine("Error retrieving state: systemd does not run here (or cannot be reached), and \"" +
            aArgument + "\" needs it. Without systemd, start \"" + ExecutablePath() +
            "\" without arguments: it serves in the console until Enter is pressed.");
  return false;
}

bool TWindowsService::Installed() {
  return fController->GetState() != TServiceState::ssNotInstalled;
}

// Linux has no SUBST drives, so the path needs no check of that kind before installing.
void TWindowsService::Install() {
  if (Installed()) {
    WriteLine("Already installed");
    return;
  }
  fController.reset();
  try {
    fController = fManager->Create(Definition());
  } catch (const std::runtime_error& error) {
    fErr << error.what() << '\n';
    // Later arguments still ask about the service by its name.
    fController = fManager->Open(ServiceName);
  }
  WriteLine(Installed() ? "Installed successfully" : "Failed to install");
}

void TWindowsService::Uninstall() {
  if (!Installed()) {
    WriteLine("Not installed");
    return;
  }
  // The server saves its sessions while it stops; the wait gives it the time for that.
  const bool stopSent = fController->Stop();
  const auto deadline = std::chrono::steady_clock::now() + fStopTimeout;
  TServiceState state = fController->GetState();
  while (stopSent &&
         (state == TServiceState::ssStopping || state == TServiceState::ssRunning ||
          state == TServiceState::ssStarting) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state = fController->GetState();
  }
  if (state != TServiceState::ssStopped) {
    WriteLine("Failed to stop");
    return;
  }
  try {
    fController->Delete();
  } catch (const platform::TServiceError& error) {
    fErr << error.what() << '\n';
  }
  WriteLine(Installed() ? "Failed to uninstall" : "Uninstalled successfully");
}

void TWindowsService::Stop() {
  if (!Installed()) {
    WriteLine("Not installed");
    return;
  }
  WriteLine(fController->Stop() ? "Stop command issued" : "Failed to stop");
}

void TWindowsService::Start() {
  if (!Installed()) {
    WriteLine("Not installed");
    return;
  }
  WriteLine(fController->Start() ? "Start command issued" : "Failed to start");
}

void TWindowsService::Usage() {
  WriteLine(std::filesystem::path(ExecutablePath()).filename().string() +
            "\r\n\r\n"
            "Parameters:\r\n"
            "   none: run as application\r\n"
            "   /install & /uninstall: install & uninstall service\r\n"
            "   /start & /stop: start & stop service\r\n");
}

platform::TServiceDefinition TWindowsService::Definition() const {
  const nalo::TProject& project = nalo::Project();
  platform::TServiceDefinition definition;
  definition.Name = ServiceName;
  definition.DisplayName = ServiceDisplayName.empty() ? ServiceName : ServiceDisplayName;
  definition.Description = ServiceDescription;
  definition.ExecutablePath = ExecutablePath();
  definition.User = UserName(ServiceName);
  // The folder below /var/lib that the server takes as its data folder when run as a service.
  definition.DataFolder = project.Company().Name() + "/" + project.Product().NormalizeName();
  return definition;
}

void TWindowsService::WriteLine(const std::string& aText) {
  fOut << aText << '\n' << std::flush;
}

} // namespace quillet::host
