// Clients that hold connections open fill the server's connection cap; a terminal still logs in.
#include "support/http_client.h"
#include "support/idle_flood.h"
#include "support/navsim_process.h"
#include "support/quillet_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace quillet::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string SessionCookie(const HttpAnswer& aAnswer) {
  const std::string header = aAnswer.Header("set-cookie");
  const std::size_t start = header.find("session=");
  return start == std::string::npos ? std::string()
                                    : header.substr(start + 8, header.find(';', start) - start - 8);
}

// The connections quillet has open, as /metrics/ tells.
long OpenConnections(const QuilletProcess& aQuillet) {
  const HttpAnswer metrics = HttpGet(aQuillet.Url("metrics/"));
  const std::size_t at = metrics.Body.find("\nquillet_connections_open ");
  return at == std::string::npos ? -1 : std::stol(metrics.Body.substr(at + 26));
}

// Twelve addresses (eleven IPv4 ones and ::1), each within its own cap, hold idle connections
// beyond the server's cap; a terminal logs in every 0.25 s, and every login gets through: a new
// connection takes the place of one that has sent nothing.
TEST(ConnectionCap, IdleConnectionsOfManyAddressesKeepNoTerminalOut) {
  NavSimProcess nav(std::string(QUILLET_SOURCE_DIR) + "/demo/navsim-scenario.json");
  QuilletOptions options;
  options.Ini = "MaxConnections=200\r\nMaxConnectionsPerAddress=20\r\nEnvironmentCount=1\r\n"
                "[Environment1]\r\nCode=Lager\r\nNAVWebserviceURI=" +
                nav.BaseURL() +
                "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n";
  options.Start = false;
  QuilletProcess quillet(options);
  quillet.StartListening();

  const IdleFlood flood(IdleFlood::LoopbackAddresses(11), 20, quillet.Port());
  long open = 0;
  for (int i = 0; i < 100 && open < 195; ++i) {
    std::this_thread::sleep_for(50ms);
    open = OpenConnections(quillet);
  }
  ASSERT_GE(open, 195) << "the idle connections did not fill the cap";

  constexpr int kLogins = 12;
  int loggedIn = 0;
  for (int i = 0; i < kLogins; ++i) {
    std::this_thread::sleep_for(250ms);
    const std::string cookie = SessionCookie(HttpGet(quillet.Url("Lager/")));
    const HttpAnswer login = HttpPostForm(
        quillet.Url("Lager/"), "user=LAGER&password=lager&login=", {"Cookie: session=" + cookie});
    const std::string session = SessionCookie(login).empty() ? cookie : SessionCookie(login);
    const HttpAnswer apps = HttpGet(quillet.Url("Lager/"), {"Cookie: session=" + session});
    EXPECT_EQ(apps.Status, 200) << "login " << i << ": " << apps.StatusLine;
    EXPECT_THAT(apps.Body, HasSubstr("Wareneingang")) << "login " << i;
    loggedIn += apps.Status == 200 && apps.Body.find("Wareneingang") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(loggedIn, kLogins);
  // The attack went on all along: its connections were shed to let the terminal in.
  EXPECT_GT(flood.Dropped(), 0);
}

} // namespace
} // namespace quillet::test
