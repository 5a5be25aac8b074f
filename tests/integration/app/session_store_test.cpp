#include "app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void WriteSessionFile(const Quillet& aServer, const std::string& aCode, const std::string& aText) {
  std::ofstream(aServer.TempPath() / ("Sessions-" + aCode + ".ini"), std::ios::binary) << aText;
}

// Logins arrive in a burst and the server stops right after: the saves were coalesced in the
// background, yet the save at stop writes every login.
TEST(SessionStore, ABurstOfLoginsIsCompleteInTheFileAtStop) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  std::vector<Terminal> terminals(12, Terminal(server));
  std::vector<std::string> ids;
  for (auto& terminal : terminals) {
    terminal.Get("/Lager/");
    EXPECT_THAT(terminal.Post("/Lager/", "user=LAGER&password=lager&login=").Header("location"),
                testing::StartsWith("/Lager/?after-login"));
  }
  server.Stop();
  const std::string file = server.SessionFile("Lager");
  for (auto& terminal : terminals)
    EXPECT_THAT(file, HasSubstr("ID=" + terminal.Cookie("/Lager/")));

  server.Start();
  for (auto& terminal : terminals)
    EXPECT_THAT(Rows(terminal.Get("/Lager/").Body), HasSubstr("1 - Wareneingang"));
}

// A terminal at the login page since yesterday logs in while NAV takes its time; meanwhile
// another terminal's first request sweeps the sessions older than a day. The login must keep
// its session: the terminal is logged in afterwards and the file holds it.
TEST(SessionStore, ASweepDuringALoginDoesNotLoseIt) {
  NavSim nav({"--latency", "700"});
  Quillet server(nav.BaseURL());
  server.Stop();
  const std::string old = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  WriteSessionFile(server, "Lager",
                   "[Common]\r\nCount=1\r\n\r\n[Session0]\r\nID=" + old +
                       "\r\nCreatedAt=2020-01-01 10:00:00\r\nUsername=\r\nPassword=\r\n");
  server.Start();

  Terminal terminal(server);
  terminal.SetCookie("/Lager/", old);
  auto login = std::async(std::launch::async, [&] {
    return terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Terminal other(server);
  other.Get("/Lager/"); // creates a session, and with it the sweep

  EXPECT_THAT(login.get().Header("location"), testing::StartsWith("/Lager/?after-login"));
  const std::string id = terminal.Cookie("/Lager/");
  EXPECT_NE(id, old);
  EXPECT_THAT(Rows(terminal.Get("/Lager/").Body), HasSubstr("1 - Wareneingang"));
  EXPECT_THAT(server.SessionFileWith("Lager", "ID=" + id), HasSubstr("Username=LAGER"));
}

// A session file that cannot be read (here a folder in its place) puts only its environment out
// of service; the others serve, and the folder is left as it was.
TEST(SessionStore, AnUnreadableSessionFileStopsOnlyItsEnvironment) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  server.Stop();
  const auto blocked = server.TempPath() / "Sessions-Lager.ini";
  std::filesystem::remove(blocked);
  std::filesystem::create_directory(blocked);
  server.Start();

  Terminal terminal(server);
  const HttpAnswer down = terminal.Get("/Lager/");
  EXPECT_EQ(down.Status, 503);
  EXPECT_THAT(down.Body, HasSubstr("nicht verf"));
  EXPECT_THAT(down.Body, Not(HasSubstr("Sessions-Lager.ini"))); // no server paths on terminals
  EXPECT_EQ(terminal.Get("/Versand/").Status, 200);
  EXPECT_EQ(terminal.Get("/r/favicon.ico").Status, 200);

  server.Stop();
  EXPECT_THAT(server.Output(), HasSubstr("The environment \"Lager\" is out of service"));
  EXPECT_THAT(server.Output(), HasSubstr("Sessions-Lager.ini"));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

// Requests without a cookie (health checks, terminals with cookies off) cost no save.
TEST(SessionStore, RequestsWithoutACookieLeaveTheFileAsItIs) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  const std::string id = terminal.Cookie("/Lager/");
  const std::string before = server.SessionFileWith("Lager", "ID=" + id);
  const auto written = std::filesystem::last_write_time(server.TempPath() / "Sessions-Lager.ini");
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(Terminal(server).Get("/Lager/").Status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a background save would be done
  EXPECT_EQ(server.SessionFile("Lager"), before);
  EXPECT_EQ(std::filesystem::last_write_time(server.TempPath() / "Sessions-Lager.ini"), written);
}

} // namespace
} // namespace quillet::app::test
