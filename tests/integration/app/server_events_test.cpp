// Failures that no answer carries reach the event log like every other error: in console mode
// its echo on standard output shows them, and nothing goes to standard error on the side.
#include "app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Waits up to five seconds for the console to show aText.
bool ConsoleShows(const Quillet& aServer, const std::string& aText) {
  for (int i = 0; i < 100; ++i) {
    if (aServer.Stdout().find(aText) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ServerEvents, AFailedNavSessionCloseAtLogoutIsAnEvent) {
  NavSim nav({"--fault", "soapfault", "--fault-operation", "SessionClose", "--fault-text",
              "Sitzung\nunbekannt"});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  // The terminal is logged out all the same.
  EXPECT_EQ(terminal.Post("/Lager/", "input=0").Header("location"), "/Lager/");
  EXPECT_THAT(terminal.Get("/Lager/").Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_TRUE(ConsoleShows(server, "Environment Lager: closing the NAV session at logout failed: "))
      << server.Output();
  EXPECT_THAT(server.Stdout(), HasSubstr("Sitzung\\nunbekannt"));
  EXPECT_THAT(server.Stderr(), Not(HasSubstr("closing the NAV session")));
}

// A folder in the session file's place lets no save succeed: the background save after the
// login and the save at stop are reported, each with its own event.
TEST(ServerEvents, FailedSessionSavesAreEvents) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  const auto blocked = server.TempPath() / "Sessions-Lager.ini";
  std::filesystem::remove(blocked);
  std::filesystem::create_directory(blocked);
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  EXPECT_TRUE(ConsoleShows(server, "Saving the sessions of the environment \"Lager\" failed: "))
      << server.Output();
  server.Stop();
  EXPECT_THAT(server.Stdout(), HasSubstr("Saving the sessions failed: "));
  EXPECT_THAT(server.Stderr(), Not(HasSubstr("Saving the sessions")));
  std::filesystem::remove(blocked);
}

} // namespace
} // namespace quillet::app::test
