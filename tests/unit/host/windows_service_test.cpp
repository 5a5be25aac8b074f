/*
 * Runs the service's command line against a service manager kept in memory and compares the
 * printed answers and the state left behind. The fixture owns that world and creates a new service
 * object for each run, so what one run installs is there for the next. Tests prepare the world
 * with flags for refusals, slow stops or an unreachable manager before they call Run. The last
 * part checks how a process recognises that the service manager started it, which depends on the
 * environment and the process id.
 */
#include "host/windows_service.h"

#include "host/handheld_windows_service.h"

#include "platform/fake_service_controller.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

using quillet::host::TWindowsService;
using quillet::host::TWindowsServiceOptions;
using quillet::platform::TFakeServiceManager;
using quillet::platform::TServiceState;
using TWorld = TFakeServiceManager::TWorld;
using TService = TFakeServiceManager::TService;

// The text has its own \r\n line ends; the single \n at the end closes the printed output, as it
// does for the other answers.
const std::string Usage = "quillet\r\n\r\n"
                          "Parameters:\r\n"
                          "   none: run as application\r\n"
                          "   /install & /uninstall: install & uninstall service\r\n"
                          "   /start & /stop: start & stop service\r\n"
                          "\n";

// The command line against a service manager in memory, installed from /opt/quillet.
class TTestService : public TWindowsService {
public:
  // The world is shared, not owned: it outlives this object, so a test can inspect it after the
  // run.
  TTestService(std::shared_ptr<TWorld> aWorld, std::ostream& aOut, std::ostream& aErr,
               std::chrono::milliseconds aStopTimeout = std::chrono::milliseconds(300))
      : TWindowsService({"Quillet", "Quillet Server", ""},
                        std::make_unique<TFakeServiceManager>(std::move(aWorld)), aOut, aErr) {
    fStopTimeout = aStopTimeout;
  }

protected:
  // A fixed path makes the installed definition and the refusal texts independent of where the
  // test program lies.
  std::string ExecutablePath() const override { return "/opt/quillet/quillet"; }
};

class WindowsServiceTest : public ::testing::Test {
protected:
  // Output starts empty on each run, while fErr keeps collecting over all runs of a test.
  std::string Run(const std::vector<std::string>& aArguments) {
    fOut.str("");
    TTestService service(fWorld, fOut, fErr, fStopTimeout);
    service.ExecuteCommandLineParameters(aArguments);
    return fOut.str();
  }

  TService& Install(TServiceState aState) {
    // The index operator creates the service if it is missing, and the returned reference lets a
    // test set further flags before the run.
    TService& service = fWorld->Services["Quillet"];
    service.State = aState;
    return service;
  }

  std::shared_ptr<TWorld> fWorld = std::make_shared<TWorld>();
  // Short, so that a service that never stops fails quickly.
  std::chrono::milliseconds fStopTimeout{300};
  std::ostringstream fOut;
  std::ostringstream fErr;
};

// Name becomes part of the test's name, so it must be unique in the list and consist of letters,
// digits or underscores.
struct TCommandCase {
  const char* Name;
  // Empty: the service is not installed.
  std::optional<TServiceState> State;
  std::vector<std::string> Arguments;
  std::string Output;
  bool InstalledAfter;
};

class WindowsServiceCommandTest : public WindowsServiceTest,
                                  public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(WindowsServiceCommandTest, AnswersAndLeavesTheServiceAsExpected) {
  const TCommandCase& c = GetParam();
  if (c.State) {
    Install(*c.State);
  }
  EXPECT_EQ(Run(c.Arguments), c.Output);
  // Uses count because the index operator would create the very entry whose absence is being
  // checked.
  EXPECT_EQ(fWorld->Services.count("Quillet") == 1, c.InstalledAfter);
}

// Switches are carried out from left to right and each gives its own answer; a failed or unknown
// one does not stop the rest. Thus "/start /install" on an empty world answers "Not installed" and
// then installs. Case matters: "/INSTALL" only prints the usage.
INSTANTIATE_TEST_SUITE_P(
    Switches, WindowsServiceCommandTest,
    ::testing::Values(
        TCommandCase{"InstallNew", {}, {"/install"}, "Installed successfully\n", true},
        TCommandCase{
            "InstallExisting", TServiceState::ssStopped, {"/install"}, "Already installed\n", true},
        TCommandCase{"UninstallMissing", {}, {"/uninstall"}, "Not installed\n", false},
        TCommandCase{"UninstallStopped",
                     TServiceState::ssStopped,
                     {"/uninstall"},
                     "Uninstalled successfully\n",
                     false},
        TCommandCase{"UninstallRunning",
                     TServiceState::ssRunning,
                     {"/uninstall"},
                     "Uninstalled successfully\n",
                     false},
        TCommandCase{"StartMissing", {}, {"/start"}, "Not installed\n", false},
        TCommandCase{
            "StartStopped", TServiceState::ssStopped, {"/start"}, "Start command issued\n", true},
        TCommandCase{"StopMissing", {}, {"/stop"}, "Not installed\n", false},
        TCommandCase{
            "StopRunning", TServiceState::ssRunning, {"/stop"}, "Stop command issued\n", true},
        TCommandCase{"InstallThenStart",
                     {},
                     {"/install", "/start"},
                     "Installed successfully\nStart command issued\n",
                     true},
        TCommandCase{"StartThenInstall",
                     {},
                     {"/start", "/install"},
                     "Not installed\nInstalled successfully\n",
                     true},
        TCommandCase{"InstallUninstallUninstall",
                     {},
                     {"/install", "/uninstall", "/uninstall"},
                     "Installed successfully\nUninstalled successfully\nNot installed\n",
                     false},
        TCommandCase{"GnuSpellings",
                     {},
                     {"--install", "--start", "--stop", "--uninstall"},
                     "Installed successfully\nStart command issued\nStop command issued\n"
                     "Uninstalled successfully\n",
                     false},
        TCommandCase{"Capitals", {}, {"/INSTALL"}, Usage, false},
        TCommandCase{"CapitalStart", TServiceState::ssStopped, {"/Start"}, Usage, true},
        TCommandCase{"Help", {}, {"--help"}, Usage, false},
        TCommandCase{"UnknownBetweenSwitches",
                     {},
                     {"/install", "-x", "/start"},
                     "Installed successfully\n" + Usage + "Start command issued\n",
                     true}),
    [](const ::testing::TestParamInfo<TCommandCase>& aInfo) { return aInfo.param.Name; });

TEST_F(WindowsServiceTest, NoArgumentsNoOutput) {
  EXPECT_EQ(Run({}), "");
}

TEST_F(WindowsServiceTest, InstallDefinesTheServiceFromTheOptions) {
  Run({"/install"});
  // Asserted because front on an empty container is undefined.
  ASSERT_EQ(fWorld->Created.size(), 1u);
  const auto& definition = fWorld->Created.front();
  EXPECT_EQ(definition.Name, "Quillet");
  EXPECT_EQ(definition.DisplayName, "Quillet Server");
  EXPECT_EQ(definition.Description, "");
  EXPECT_EQ(definition.ExecutablePath, "/opt/quillet/quillet");
  // TTestService passes neither the user nor the data folder, so both are filled in by the code
  // under test.
  EXPECT_EQ(definition.User, "quillet");
  EXPECT_EQ(definition.DataFolder, "Fennick/QUILLET");
}

TEST_F(WindowsServiceTest, InstallThenStartActsOnTheNewService) {
  Run({"/install", "/start"});
  EXPECT_EQ(fWorld->Services["Quillet"].StartCalls, 1);
  EXPECT_EQ(fWorld->Services["Quillet"].State, TServiceState::ssRunning);
}

TEST_F(WindowsServiceTest, StartAndStopDoNotWait) {
  TService& service = Install(TServiceState::ssRunning);
  // With -1 the service never finishes stopping. The command must still report success at once and
  // leave the state at stopping.
  service.StopPolls = -1;
  EXPECT_EQ(Run({"/stop"}), "Stop command issued\n");
  EXPECT_EQ(fWorld->Services["Quillet"].State, TServiceState::ssStopping);
}

TEST_F(WindowsServiceTest, UninstallWaitsForAServiceThatStopsSlowly) {
  // The service counts as stopped after three polls, roughly 300 ms, which is just what the
  // fixture's usual limit allows.
  Install(TServiceState::ssRunning).StopPolls = 3;
  // The polls are 100 ms apart: a wait far longer than three of them, so that a busy machine
  // cannot make the stop look failed. The test still ends after the third poll.
  fStopTimeout = std::chrono::seconds(30);
  EXPECT_EQ(Run({"/uninstall"}), "Uninstalled successfully\n");
  EXPECT_EQ(fWorld->Deleted, std::vector<std::string>{"Quillet"});
}

TEST_F(WindowsServiceTest, UninstallOfAServiceThatDoesNotStopLeavesItInstalled) {
  // The wait ends at the 300 ms limit. Removal must not be tried after that, hence the check that
  // nothing was deleted.
  Install(TServiceState::ssRunning).StopPolls = -1;
  EXPECT_EQ(Run({"/uninstall"}), "Failed to stop\n");
  EXPECT_EQ(fWorld->Services.count("Quillet"), 1u);
  EXPECT_TRUE(fWorld->Deleted.empty());
}

TEST_F(WindowsServiceTest, UninstallWhenTheStopIsRefused) {
  // Here the stop request itself is turned down, but the answer is the same as for a stop that
  // takes too long.
  Install(TServiceState::ssRunning).RefusesStop = true;
  EXPECT_EQ(Run({"/uninstall"}), "Failed to stop\n");
  EXPECT_EQ(fWorld->Services.count("Quillet"), 1u);
}

TEST_F(WindowsServiceTest, UninstallWhenRemovalFails) {
  // The service is already stopped, so the removal itself is what fails. The short answer goes to
  // the output and the reason to the error stream.
  Install(TServiceState::ssStopped).RefusesDelete = true;
  EXPECT_EQ(Run({"/uninstall"}), "Failed to uninstall\n");
  EXPECT_NE(fErr.str().find("cannot be removed"), std::string::npos);
}

TEST_F(WindowsServiceTest, InstallFailures) {
  fWorld->RefusesCreate = true;
  // The failed installation does not end the run: "/start" is still tried and finds no service.
  EXPECT_EQ(Run({"/install", "/start"}), "Failed to install\nNot installed\n");
  EXPECT_NE(fErr.str().find("cannot be created"), std::string::npos);

  fWorld->RefusesCreate = false;
  // The manager now accepts the request but no service appears, so the installation has to look
  // for the service afterwards and not rely on the call alone.
  fWorld->CreateWithoutEffect = true;
  EXPECT_EQ(Run({"/install"}), "Failed to install\n");
}

TEST_F(WindowsServiceTest, RefusedStartAndStopAreReported) {
  TService& service = Install(TServiceState::ssRunning);
  service.RefusesStart = true;
  service.RefusesStop = true;
  // The refused start does not keep the stop from being tried and reported.
  EXPECT_EQ(Run({"/start", "/stop"}), "Failed to start\nFailed to stop\n");
}

// Where systemd does not run, the usage is printed all the same and every switch says why it
// does nothing.
TEST_F(WindowsServiceTest, UnreachableManagerRefusesTheSwitchesOnly) {
  fWorld->Unreachable = true;
  // Builds the expected refusal. It quotes the switch as typed, so "--start" must not turn into
  // "/start" in the answer.
  auto refusal = [](const std::string& aSwitch) {
    return "Error retrieving state: systemd does not run here (or cannot be reached), and \"" +
           aSwitch +
           "\" needs it. Without systemd, start \"/opt/quillet/quillet\" without arguments: it "
           "serves in the console until Enter is pressed.\n";
  };
  EXPECT_EQ(Run({"--help"}), Usage);
  // The unknown switch between the two needs no manager and therefore gets the usage, not a
  // refusal.
  EXPECT_EQ(Run({"/install", "/bogus", "--start"}),
            refusal("/install") + Usage + refusal("--start"));
  EXPECT_TRUE(fWorld->Created.empty());
}

TEST(HandheldWindowsServiceTest, DefaultOptionsComeFromTheProduct) {
  const TWindowsServiceOptions options =
      quillet::host::THandheldWindowsService::DefaultServiceOptions();
  EXPECT_EQ(options.Name, "Quillet");
  EXPECT_EQ(options.DisplayName, "Quillet");
  EXPECT_EQ(options.Description, "");
}

TEST_F(WindowsServiceTest, OptionsAreApplied) {
  TTestService service(fWorld, fOut, fErr);
  EXPECT_EQ(service.ServiceName, "Quillet");
  EXPECT_EQ(service.ServiceDisplayName, "Quillet Server");
  EXPECT_EQ(service.ServiceDescription, "");
  EXPECT_EQ(service.Options().DisplayName, "Quillet Server");
}

// NOTIFY_SOCKET for the lifetime of the object, restored afterwards.
class TNotifySocket {
public:
  // A null aValue removes the variable, while "" sets it to an empty text. The old value is copied
  // into a string because the pointer from getenv may become invalid once the variable changes.
  explicit TNotifySocket(const char* aValue) {
    if (const char* old = std::getenv("NOTIFY_SOCKET")) {
      fOld = old;
    }
    if (aValue != nullptr) {
      ::setenv("NOTIFY_SOCKET", aValue, 1);
    } else {
      ::unsetenv("NOTIFY_SOCKET");
    }
  }
  ~TNotifySocket() {
    if (fOld) {
      ::setenv("NOTIFY_SOCKET", fOld->c_str(), 1);
    } else {
      ::unsetenv("NOTIFY_SOCKET");
    }
  }

private:
  // Empty means the variable was not set, which differs from a variable set to an empty text; the
  // destructor restores either state.
  std::optional<std::string> fOld;
};

// A null NotifySocket stands for an unset variable and an empty State for a service that is not
// installed. OwnPid has an effect only if State is given.
struct TLaunchCase {
  const char* Name;
  const char* NotifySocket;
  std::optional<TServiceState> State;
  bool OwnPid;
  bool Unreachable;
  bool Expected;
};

class LaunchedBySCMTest : public WindowsServiceTest,
                          public ::testing::WithParamInterface<TLaunchCase> {};

TEST_P(LaunchedBySCMTest, TellsTheServiceFromAConsoleRun) {
  const TLaunchCase& c = GetParam();
  // Must exist before LaunchedBySCM is called. It also shields the cases from a variable inherited
  // by the test program.
  TNotifySocket socket(c.NotifySocket);
  fWorld->Unreachable = c.Unreachable;
  if (c.State) {
    // The other process id only has to differ from this one; no such process needs to run.
    Install(*c.State).MainPid = c.OwnPid ? ::getpid() : ::getpid() + 1;
  }
  TTestService service(fWorld, fOut, fErr);
  EXPECT_EQ(service.LaunchedBySCM(), c.Expected);
}

// A non-empty notify socket is enough by itself, even with no service installed. Without one, the
// service must be starting and its main process must be this one: the same process id in the
// running state gives false, and so does an unreachable manager.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchedBySCMTest,
    ::testing::Values(
        TLaunchCase{"NotifySocket", "/run/systemd/notify", {}, false, false, true},
        TLaunchCase{"EmptyNotifySocket", "", {}, false, false, false},
        TLaunchCase{"NotInstalled", nullptr, {}, false, false, false},
        TLaunchCase{"StartingAsThisProcess", nullptr, TServiceState::ssStarting, true, false, true},
        TLaunchCase{"StartingAsAnother", nullptr, TServiceState::ssStarting, false, false, false},
        TLaunchCase{"RunningAsThisProcess", nullptr, TServiceState::ssRunning, true, false, false},
        TLaunchCase{"NoServiceManager", nullptr, {}, false, true, false}),
    [](const ::testing::TestParamInfo<TLaunchCase>& aInfo) { return aInfo.param.Name; });

} // namespace
