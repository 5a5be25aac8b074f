// Many connections at once: the caps keep the server answering, never with a NAV error page.
// These tests open a thousand connections and run alone (RUN_SERIAL): two servers and a thousand
// clients need the machine to themselves.
#include "support/http_client.h"
#include "support/idle_flood.h"
#include "support/navsim_process.h"
#include "support/quillet_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillet::test {
namespace {

using namespace std::chrono_literals;

// Raises this process's soft limit of open files to its hard limit; false when that stays below
// aNeeded.
bool OpenFilesAtLeast(rlim_t aNeeded) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return false;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= aNeeded;
}

// Connections from one loopback address to quillet's port, sending aRequest (or nothing).
class TClient {
public:
  TClient(const std::string& aSourceAddress, std::uint16_t aPort)
      : fSource(aSourceAddress), fPort(aPort) {}
  ~TClient() {
    for (const TConnection& connection : fConnections)
      if (connection.Fd >= 0)
        ::close(connection.Fd);
  }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  void Open(int aCount, const std::string& aRequest = {}) {
    for (int i = 0; i < aCount; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(BindSource(fd));
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(fPort);
      ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
      if (!aRequest.empty()) {
        ASSERT_EQ(::send(fd, aRequest.data(), aRequest.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(aRequest.size()));
      }
      fConnections.push_back({fd, {}, false});
    }
  }

  // Reads every connection until the server closes it or aTimeout has passed.
  void ReadAll(std::chrono::seconds aTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> open;
      std::vector<TConnection*> owners;
      for (TConnection& connection : fConnections)
        if (!connection.Closed) {
          open.push_back({connection.Fd, POLLIN, 0});
          owners.push_back(&connection);
        }
      if (open.empty())
        return;
      if (::poll(open.data(), open.size(), 200) <= 0)
        continue;
      for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i].revents == 0)
          continue;
        char buffer[8192];
        const ssize_t n = ::recv(open[i].fd, buffer, sizeof buffer, 0);
        if (n > 0) {
          owners[i]->Answer.append(buffer, static_cast<std::size_t>(n));
        } else {
          // As a browser does once the answer is complete.
          ::close(owners[i]->Fd);
          owners[i]->Fd = -1;
          owners[i]->Closed = true;
        }
      }
    }
  }

  // The answers by their status line ("" for none), and how many of each.
  std::map<std::string, int> StatusLines() const {
    std::map<std::string, int> counts;
    for (const TConnection& connection : fConnections)
      ++counts[connection.Answer.substr(0, connection.Answer.find("\r\n"))];
    return counts;
  }
  int Containing(const std::string& aText) const {
    int count = 0;
    for (const TConnection& connection : fConnections)
      count += connection.Answer.find(aText) != std::string::npos ? 1 : 0;
    return count;
  }

private:
  // The connections come from fSource: the server counts them by that address.
  bool BindSource(int aFd) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, fSource.c_str(), &source.sin_addr);
    return ::bind(aFd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
  }

  struct TConnection {
    int Fd;
    std::string Answer;
    bool Closed;
  };
  std::string fSource;
  std::uint16_t fPort;
  std::vector<TConnection> fConnections;
};

// The simulator with the demo warehouse, and quillet with the environment "Lager" in front of
// it; aCommon: lines added to [Common].
std::unique_ptr<NavSimProcess> DemoNav() {
  return std::make_unique<NavSimProcess>(std::string(QUILLET_SOURCE_DIR) +
                                         "/demo/navsim-scenario.json");
}

QuilletOptions LagerBefore(const NavSimProcess& aNav, const std::string& aCommon) {
  QuilletOptions options;
  options.Ini = "EnvironmentCount=1\r\n" + aCommon +
                "[Environment1]\r\nCode=Lager\r\nNAVWebserviceURI=" + aNav.BaseURL() +
                "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n";
  options.Start = false;
  return options;
}

// The value of the "session" cookie an answer sets.
std::string SessionCookie(const HttpAnswer& aAnswer) {
  const std::string header = aAnswer.Header("set-cookie");
  const std::size_t start = header.find("session=");
  return start == std::string::npos ? std::string()
                                    : header.substr(start + 8, header.find(';', start) - start - 8);
}

// Logs the user LAGER in as a terminal does; answers the session cookie and the app list.
std::pair<std::string, HttpAnswer> LogIn(const QuilletProcess& aQuillet) {
  const std::string first = SessionCookie(HttpGet(aQuillet.Url("Lager/")));
  const HttpAnswer login = HttpPostForm(
      aQuillet.Url("Lager/"), "user=LAGER&password=lager&login=", {"Cookie: session=" + first});
  const std::string cookie = SessionCookie(login).empty() ? first : SessionCookie(login);
  return {cookie, HttpGet(aQuillet.Url("Lager/"), {"Cookie: session=" + cookie})};
}

// One client holds many connections open without sending a request: it uses up its own
// slots, and a terminal at another address still logs in.
TEST(Load, ASlowClientDoesNotKeepTerminalsOut) {
  if (!OpenFilesAtLeast(512))
    GTEST_SKIP() << "this test needs to open 512 files itself";
  const auto nav = DemoNav();
  QuilletProcess server(LagerBefore(*nav, "MaxConnections=150\r\n"));
  server.StartListening();
  TClient slow("127.0.0.2", server.Port());
  slow.Open(300);

  const HttpAnswer apps = LogIn(server).second;
  EXPECT_EQ(apps.Status, 200) << apps.Body;
  EXPECT_NE(apps.Body.find("Wareneingang"), std::string::npos) << apps.Body;

  // The slow client's connections beyond its cap were answered at once.
  slow.ReadAll(2s);
  EXPECT_EQ(slow.StatusLines()["HTTP/1.1 503 Service Unavailable"], 200) << server.Stdout();
}

// 1000 concurrent app-list requests (each needs NAV) while quillet may hold only 1024 files:
// the answers are app lists or 503, never a NAV error page.
TEST(Load, ConnectionsBeyondTheOpenFileLimitAreAnswered503) {
  if (!OpenFilesAtLeast(2048))
    GTEST_SKIP() << "this test needs to open 2048 files itself";
  const auto nav = DemoNav();
  QuilletOptions options = LagerBefore(*nav, "MaxConnectionsPerAddress=5000\r\n");
  options.Arguments = {"--nofile=1024:1024", options.Program.string()};
  options.Program = "/usr/bin/prlimit";
  QuilletProcess server(options);
  server.StartListening();
  EXPECT_NE(server.Stdout().find("The open-file limit 1024 allows 240 concurrent connections"),
            std::string::npos)
      << server.Stdout();

  constexpr int kTerminals = 20;
  std::vector<std::string> cookies;
  for (int i = 0; i < kTerminals; ++i) {
    const auto [cookie, apps] = LogIn(server);
    ASSERT_EQ(apps.Status, 200);
    cookies.push_back(cookie);
  }
  TClient client("127.0.0.1", server.Port());
  for (int i = 0; i < 1000; ++i)
    client.Open(1, "GET /Lager/ HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session=" +
                       cookies[static_cast<std::size_t>(i % kTerminals)] +
                       "\r\nConnection: close\r\n\r\n");
  client.ReadAll(120s);

  auto statuses = client.StatusLines();
  const int served = statuses["HTTP/1.1 200 OK"];
  const int busy = statuses["HTTP/1.1 503 Service Unavailable"];
  EXPECT_EQ(served + busy, 1000) << ::testing::PrintToString(statuses) << server.Stdout();
  EXPECT_GT(served, 0);
  EXPECT_EQ(client.Containing("NAV ist nicht erreichbar"), 0) << server.Stdout().substr(0, 3000);
  EXPECT_EQ(client.Containing("Wareneingang"), served);
}

// Posts full of page tokens (each 1 MB of "system-page-token=&") while a terminal logs in: each
// post costs no more than its reading, so every post and every login is answered in time (the
// client's time-out bounds each request).
TEST(Load, PostsFullOfPageTokensLeaveTheServerFree) {
  const auto nav = DemoNav();
  QuilletProcess server(LagerBefore(*nav, ""));
  server.StartListening();
  std::string flood;
  while (flood.size() < 1000000)
    flood += "system-page-token=&";

  constexpr int kPosts = 8;
  std::vector<std::future<HttpAnswer>> posts;
  for (int i = 0; i < kPosts; ++i)
    posts.push_back(std::async(std::launch::async, [&] {
      HttpCall call;
      call.Method = "POST";
      call.Url = server.Url("Lager/");
      call.Headers = {"Content-Type: application/x-www-form-urlencoded"};
      call.Body = flood;
      call.TimeoutSeconds = 20;
      return Http(call);
    }));
  for (int i = 0; i < 3; ++i) {
    const HttpAnswer apps = LogIn(server).second;
    EXPECT_EQ(apps.Status, 200) << apps.Body;
    EXPECT_NE(apps.Body.find("Wareneingang"), std::string::npos) << apps.Body;
  }
  for (auto& post : posts) {
    const HttpAnswer answer = post.get();
    EXPECT_TRUE(answer.Status == 200 || answer.Status == 302) << answer.Status << server.Stdout();
  }
}

// The connections quillet has open, as /metrics/ tells.
long OpenConnections(const QuilletProcess& aQuillet) {
  const HttpAnswer metrics = HttpGet(aQuillet.Url("metrics/"));
  const std::size_t at = metrics.Body.find("\nquillet_connections_open ");
  return at == std::string::npos ? -1 : std::stol(metrics.Body.substr(at + 26));
}

// 2,000 idle connections from 20 addresses (19 IPv4 ones and ::1), each address within its cap
// of 100, fill the cap of 1,000 connections and keep coming back; a terminal logs in every
// 0.25 s, and every login gets through.
TEST(Load, IdleConnectionsOfTwentyAddressesKeepNoTerminalOut) {
  if (!OpenFilesAtLeast(4096))
    GTEST_SKIP() << "this test needs to open 4096 files itself";
  const auto nav = DemoNav();
  QuilletProcess server(LagerBefore(*nav, ""));
  server.StartListening();
  // The open-file limit may have lowered the cap (event 262).
  long cap = 1000;
  const std::string out = server.Stdout();
  if (const std::size_t at = out.find("The open-file limit "); at != std::string::npos)
    cap = std::stol(out.substr(out.find(" allows ", at) + 8));

  const IdleFlood flood(IdleFlood::LoopbackAddresses(19), 100, server.Port(), 50);
  long open = 0;
  for (int i = 0; i < 200 && open < cap - 5; ++i) {
    std::this_thread::sleep_for(50ms);
    open = OpenConnections(server);
  }
  ASSERT_GE(open, cap - 5) << "the idle connections did not fill the cap of " << cap;

  constexpr int kLogins = 25;
  int loggedIn = 0;
  for (int i = 0; i < kLogins; ++i) {
    std::this_thread::sleep_for(250ms);
    const HttpAnswer apps = LogIn(server).second;
    EXPECT_EQ(apps.Status, 200) << "login " << i << ": " << apps.StatusLine;
    loggedIn += apps.Status == 200 && apps.Body.find("Wareneingang") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(loggedIn, kLogins) << server.Stdout().substr(0, 3000);
  EXPECT_GT(flood.Dropped(), 0);
}

} // namespace
} // namespace quillet::test
