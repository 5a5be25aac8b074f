// The real quillet binary as systemd runs it: a notification socket in NOTIFY_SOCKET, signals
// for stop and reload, nothing on standard output.
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/network.h"
#include "support/quillet_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::ChildProcess;
using quillet::test::FreePort;
using quillet::test::HttpGet;
using quillet::test::QuilletOptions;
using quillet::test::QuilletProcess;
using quillet::test::TempDir;

// The datagram socket systemd listens on for a service's notifications.
class TNotifySocket {
public:
  explicit TNotifySocket(const fs::path& aPath) : fPath(aPath) {
    fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, aPath.c_str(), sizeof address.sun_path - 1);
    if (fFd < 0 || ::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot bind the notification socket " + aPath.string());
    }
  }
  ~TNotifySocket() { ::close(fFd); }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  const fs::path& Path() const { return fPath; }

  // The next message, or nothing when none arrives in time.
  std::optional<std::string> Next(std::chrono::milliseconds aTimeout) {
    pollfd readable{fFd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(aTimeout.count())) != 1) {
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t count = ::recv(fFd, buffer, sizeof buffer, 0);
    if (count < 0) {
      return std::nullopt;
    }
    const std::string message(buffer, static_cast<std::size_t>(count));
    fReceived.push_back(message);
    return message;
  }

  // Waits for a message whose first line is aFirstLine; false on time-out.
  bool WaitFor(const std::string& aFirstLine, std::chrono::milliseconds aTimeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      const auto message = Next(left);
      if (message && message->substr(0, message->find('\n')) == aFirstLine) {
        return true;
      }
    }
  }

  // Every message so far, one a line, for failure reports.
  std::string Received() const {
    std::string text;
    for (const std::string& message : fReceived) {
      text += "[" + message + "] ";
    }
    return text;
  }

private:
  fs::path fPath;
  int fFd = -1;
  std::vector<std::string> fReceived;
};

// A socket that holds a loopback port.
class TTakenPort {
public:
  TTakenPort() {
    fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fFd, 1) != 0 ||
        ::getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot take a port");
    }
    fPort = ntohs(address.sin_port);
  }
  ~TTakenPort() { ::close(fFd); }
  TTakenPort(const TTakenPort&) = delete;
  TTakenPort& operator=(const TTakenPort&) = delete;

  std::uint16_t Port() const { return fPort; }

private:
  int fFd = -1;
  std::uint16_t fPort = 0;
};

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
  fs::path SessionFile() const { return fQuillet.SessionPath("LAGER"); }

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
    EXPECT_TRUE(fNotify.WaitFor("STOPPING=1")) << fNotify.Received();
    EXPECT_EQ(Child().Wait(), 0);
  }

  static QuilletOptions ServiceOptions(const fs::path& aNotifySocket) {
    QuilletOptions options;
    options.WriteConfiguration = false;
    options.Environment = {{"NOTIFY_SOCKET", aNotifySocket.string()}};
    options.Start = false;
    return options;
  }

  TempDir fSocketDir;
  TNotifySocket fNotify{fSocketDir.Path() / "notify"};
  QuilletProcess fQuillet{ServiceOptions(fNotify.Path())};
};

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
  fs::remove(SessionFile());

  StopWith(GetParam());
  EXPECT_TRUE(fs::exists(SessionFile())) << "the sessions were not saved";
  EXPECT_FALSE(Answers(port));
  EXPECT_EQ(Child().Stdout(), "");
  EXPECT_EQ(Child().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ServiceStopTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& aInfo) {
                           return aInfo.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

TEST_F(ServiceModeTest, SighupReadsTheConfigurationAgain) {
  const std::uint16_t first = FreePort();
  Configure(first);
  Launch();
  ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << Child().Stderr();
  ASSERT_TRUE(Answers(first));

  std::uint16_t second = FreePort();
  while (second == first) {
    second = FreePort();
  }
  Configure(second);
  Child().Signal(SIGHUP);
  EXPECT_TRUE(fNotify.WaitFor("RELOADING=1")) << fNotify.Received();
  ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << Child().Stderr();
  EXPECT_TRUE(Answers(second));
  EXPECT_FALSE(Answers(first));

  StopWith(SIGTERM);
  EXPECT_EQ(Child().Stdout(), "");
}

TEST_F(ServiceModeTest, ATakenPortEndsTheServiceWithoutReady) {
  const TTakenPort taken;
  Configure(taken.Port());
  Launch();
  const auto exitCode = Child().Wait();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_NE(*exitCode, 0);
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

  const TTakenPort taken;
  Configure(taken.Port());
  Child().Signal(SIGHUP);
  const auto exitCode = Child().Wait();
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_NE(*exitCode, 0);
  EXPECT_FALSE(fNotify.WaitFor("READY=1", 200ms)) << fNotify.Received();
  EXPECT_EQ(Child().Stdout(), "");
}

// The command line of the installed program. Nothing here changes the machine: only arguments
// that are no switch.
TEST(CommandLineTest, AnythingButASwitchPrintsTheUsage) {
  const bool systemd = fs::exists("/run/systemd/system");
  const std::string expected = systemd ? "quillet\r\n\r\n"
                                         "Parameters:\r\n"
                                         "   none: run as application\r\n"
                                         "   /install & /uninstall: install & uninstall service\r\n"
                                         "   /start & /stop: start & stop service\r\n\n"
                                       : "Error retrieving state\n";
  for (const char* argument : {"/INSTALL", "/help", "-x"}) {
    ChildProcess child(fs::path(QUILLET_BIN_DIR) / "quillet", {argument});
    EXPECT_EQ(child.Wait(), 0) << argument;
    EXPECT_EQ(child.Stdout(), expected) << argument;
  }
}

TEST(CommandLineTest, WithoutSystemdNothingIsDone) {
  if (fs::exists("/run/systemd/system")) {
    GTEST_SKIP() << "systemd runs on this machine";
  }
  ChildProcess child(fs::path(QUILLET_BIN_DIR) / "quillet", {"/install", "/start", "/INSTALL"});
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Stdout(), "Error retrieving state\n");
  EXPECT_FALSE(fs::exists("/etc/systemd/system/Quillet.service"));
}

} // namespace
