// The real quillet binary as systemd runs it: a notification socket in NOTIFY_SOCKET, signals
// for stop and reload, nothing on standard output.
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/network.h"
#include "support/notify_socket.h"
#include "support/quillet_process.h"
#include "support/silent_listener.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::ChildProcess;
using quillet::test::FreePort;
using quillet::test::HttpGet;
using quillet::test::QuilletOptions;
using quillet::test::QuilletProcess;
using quillet::test::SilentListener;
using quillet::test::TempDir;
using quillet::test::TNotifySocket;

// Runs the binary as a child process and follows it from outside: messages on the notification
// socket, HTTP requests to its port, exit code and output. The service tests write a configuration
// first, then start the child, wait for READY=1 and only then send signals. ServiceModeTest holds
// socket and process for them; the upgrade test builds its own, because it needs a program file it
// can replace. A failed request counts as "does not answer", so the tests can also assert that a
// port is closed.
bool Answers(std::uint16_t aPort) {
  try {
    return HttpGet("http://127.0.0.1:" + std::to_string(aPort) + "/info/").Status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

// Quillet run as the service with its own folders and configuration.
class ServiceModeTest : public ::testing::Test {
protected:
  // The name has to match the Code that Configure() writes.
  fs::path SessionFile() const { return fQuillet.SessionPath("LAGER"); }

  // Has to run before Launch(), as the options write no configuration. The reload tests call it
  // again while the service runs and then send SIGHUP. The tests ask for nothing beyond the login
  // page, so the web service address need not answer.
  void Configure(std::uint16_t aPort) {
    fQuillet.Configure(std::to_string(aPort),
                       "EnvironmentCount=1\r\n"
                       "[Environment1]\r\nCode=LAGER\r\n"
                       "NAVWebserviceURI=http://127.0.0.1:1/DynamicsNAV/WS/\r\n"
                       "NAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS AG\r\n");
  }

  void Launch() { fQuillet.Start(); }
  ChildProcess& Child() { return fQuillet.Child(); }

  // Ends the service with aSignal and expects an orderly stop.
  void StopWith(int aSignal) {
    Child().Signal(aSignal);
    // Waited for before the exit code, so a process that ends without announcing its stop fails
    // even with exit code 0.
    EXPECT_TRUE(fNotify.WaitFor("STOPPING=1")) << fNotify.Received();
    EXPECT_EQ(Child().Wait(), 0);
  }

  // Static, because it runs in the initializer of fQuillet, while the fixture is still being
  // built. Start is off so that a test can choose the port before the process exists.
  static QuilletOptions ServiceOptions(const fs::path& aNotifySocket) {
    QuilletOptions options;
    options.WriteConfiguration = false;
    options.Environment = {{"NOTIFY_SOCKET", aNotifySocket.string()}};
    options.Start = false;
    return options;
  }

  // The order of these three members matters: the socket needs the folder, and the process options
  // need the socket's path. Destruction runs the other way, so the process goes before the socket
  // it reports to.
  TempDir fSocketDir;
  TNotifySocket fNotify{fSocketDir.Path() / "notify"};
  QuilletProcess fQuillet{ServiceOptions(fNotify.Path())};
};

// Runs its test once for each signal in the list below; the TEST_F tests of the base class run
// once only.
class ServiceStopTest : public ServiceModeTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServiceStopTest, ReadyWhenListeningAndSessionsSavedOnStop) {
  const std::uint16_t port = FreePort();
  Configure(port);
  Launch();
  ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << Child().Stderr();
  EXPECT_TRUE(Answers(port)) << "READY=1 came before the port answered";

  // A terminal's first request makes a session (the login page), which costs no write; the stop
  // writes the store all the same.
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/LAGER/").Status, 200);
  // With the file gone beforehand, one found after the stop can only have been written since. A
  // file that does not exist yet is no error for fs::remove.
  fs::remove(SessionFile());

  StopWith(GetParam());
  EXPECT_TRUE(fs::exists(SessionFile())) << "the sessions were not saved";
  EXPECT_FALSE(Answers(port));
  EXPECT_EQ(Child().Stdout(), "");
  EXPECT_EQ(Child().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ServiceStopTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& aInfo) {
                           // Names the runs by signal, as in ".../SIGTERM", instead of by index.
                           return aInfo.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

TEST_F(ServiceModeTest, SighupReadsTheConfigurationAgain) {
  const std::uint16_t first = FreePort();
  Configure(first);
  Launch();
  ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << Child().Stderr();
  ASSERT_TRUE(Answers(first));

  std::uint16_t second = FreePort();
  // FreePort() may hand out the same number twice; with equal ports the two checks at the end
  // would contradict each other.
  while (second == first) {
    second = FreePort();
  }
  Configure(second);
  Child().Signal(SIGHUP);
  // RELOADING=1 separates the two READY=1 messages: the one awaited next belongs to the reload,
  // not to the start.
  EXPECT_TRUE(fNotify.WaitFor("RELOADING=1")) << fNotify.Received();
  ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << Child().Stderr();
  EXPECT_TRUE(Answers(second));
  EXPECT_FALSE(Answers(first));

  StopWith(SIGTERM);
  EXPECT_EQ(Child().Stdout(), "");
}

TEST_F(ServiceModeTest, ATakenPortEndsTheServiceWithoutReady) {
  // Holds the port until the test ends, so the service cannot bind it at any moment of its start.
  const SilentListener taken;
  Configure(taken.Port());
  Launch();
  const auto exitCode = Child().Wait();
  // Has to be an ASSERT: the next line dereferences the value.
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_NE(*exitCode, 0);
  // Runs after the child has ended, so no new message can come from it; the loop stops once 100 ms
  // pass without one.
  while (const auto message = fNotify.Next(100ms)) {
    EXPECT_EQ(message->find("READY=1"), std::string::npos) << *message;
  }
  EXPECT_NE(fNotify.Received().find("STATUS=Start failed"), std::string::npos)
      << fNotify.Received();
  EXPECT_EQ(Child().Stdout(), "");
}

TEST_F(ServiceModeTest, AFailedReloadEndsTheService) {
  const std::uint16_t port = FreePort();
  Configure(port);
  Launch();
  ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << Child().Stderr();

  // Taken while the service still listens on its own port, so this is a different one, and the
  // reload runs into it.
  const SilentListener taken;
  Configure(taken.Port());
  Child().Signal(SIGHUP);
  const auto exitCode = Child().Wait();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 78) << "the unit keeps systemd from restarting on this code";
  // The READY=1 of the start was already taken by the wait above; another one would report the
  // failed reload as a success.
  EXPECT_FALSE(fNotify.WaitFor("READY=1", 200ms)) << fNotify.Received();
  EXPECT_EQ(Child().Stdout(), "");
}

// A package upgrade replaces the program file (a new file under the old name) and reloads.
TEST(ServiceUpgradeTest, AReloadAfterTheProgramWasReplacedKeepsItsConfiguration) {
  TempDir install;
  const fs::path program = install.Path() / "quillet";
  // A copy of its own, so that the replacement below leaves the build tree alone.
  fs::copy_file(fs::path(QUILLET_BIN_DIR) / "quillet", program);
  TempDir socketDir;
  TNotifySocket notify(socketDir.Path() / "notify");
  QuilletOptions options;
  options.Program = program;
  options.Environment = {{"NOTIFY_SOCKET", notify.Path().string()}};
  options.Start = false;
  options.WriteConfiguration = false;
  QuilletProcess quillet(options);
  const std::uint16_t port = FreePort();
  quillet.Configure(std::to_string(port),
                    "EnvironmentCount=1\r\n" + quillet::test::EnvironmentSection(1, "LAGER"));
  quillet.Start();
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << quillet.Stderr();

  // As dpkg does it: the new file is written beside the old one and renamed over it.
  fs::copy_file(fs::path(QUILLET_BIN_DIR) / "quillet", install.Path() / "quillet.dpkg-new");
  // The rename gives the name to the new file, while the running process keeps the old one open.
  // Writing over a running program in place would be refused by Linux.
  fs::rename(install.Path() / "quillet.dpkg-new", program);
  quillet.Child().Signal(SIGHUP);
  ASSERT_TRUE(notify.WaitFor("RELOADING=1")) << notify.Received();
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << quillet.Stderr();
  EXPECT_TRUE(Answers(port));
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(port) + "/LAGER/").Status, 200)
      << "the environment of the configuration file is gone";
  // Linux appends " (deleted)" to the path in /proc/self/exe once the file behind it is replaced.
  // A configuration name derived from that path after the rename would be "quillet (deleted).ini".
  EXPECT_FALSE(fs::exists(quillet.DataPath() / "quillet (deleted).ini"));

  // A configuration file that was used before and is gone fails the reload instead of running
  // on defaults.
  fs::remove(quillet.DataPath() / "quillet.ini");
  quillet.Child().Signal(SIGHUP);
  const auto exitCode = quillet.Child().Wait();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 78) << "the unit keeps systemd from restarting on this code";
  EXPECT_FALSE(notify.WaitFor("READY=1", 200ms)) << notify.Received();
  EXPECT_NE(notify.Received().find("STATUS=Start failed: The configuration file was used"),
            std::string::npos)
      << notify.Received();
}

// Compared byte for byte: the lines end with CR LF, and the last one has an extra LF.
const std::string kUsage = "quillet\r\n\r\n"
                           "Parameters:\r\n"
                           "   none: run as application\r\n"
                           "   /install & /uninstall: install & uninstall service\r\n"
                           "   /start & /stop: start & stop service\r\n\n";

// The command line of the installed program, with or without systemd. Nothing here changes the
// machine: only arguments that are no switch.
TEST(CommandLineTest, AnythingButASwitchPrintsTheUsage) {
  // "/INSTALL" is in the list because the switches are case-sensitive: in capitals it is no
  // switch.
  for (const char* argument : {"/INSTALL", "/help", "--help", "-x"}) {
    ChildProcess child(fs::path(QUILLET_BIN_DIR) / "quillet", {argument});
    EXPECT_EQ(child.Wait(), 0) << argument;
    EXPECT_EQ(child.Stdout(), kUsage) << argument;
  }
}

TEST(CommandLineTest, WithoutSystemdTheSwitchesSaySoAndDoNothing) {
  // This folder exists when systemd is the running init system; there the switches would act on
  // the machine.
  if (fs::exists("/run/systemd/system")) {
    GTEST_SKIP() << "systemd runs on this machine";
  }
  const fs::path program = fs::path(QUILLET_BIN_DIR) / "quillet";
  // Two switches and one argument that is none: the output has to hold a refusal for each switch,
  // in the order given, and then the usage.
  ChildProcess child(program, {"/install", "/start", "/INSTALL"});
  EXPECT_EQ(child.Wait(), 0);
  auto refusal = [&](const std::string& aSwitch) {
    // The message names the program with symbolic links resolved, hence canonical() here.
    return "Error retrieving state: systemd does not run here (or cannot be reached), and \"" +
           aSwitch + "\" needs it. Without systemd, start \"" + fs::canonical(program).string() +
           "\" without arguments: it serves in the console until Enter is pressed.\n";
  };
  EXPECT_EQ(child.Stdout(), refusal("/install") + refusal("/start") + kUsage);
  EXPECT_FALSE(fs::exists("/etc/systemd/system/Quillet.service"));
}

} // namespace
