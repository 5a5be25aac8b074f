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

// A folder in the place of the list of sent forms: the steps go to NAV all the same, and the
// event, once, says what a crash would now cost.
TEST(ServerEvents, AMarkOfASentFormThatCannotBeWrittenIsAnEventOnce) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  std::filesystem::create_directory(server.TempPath() / "Sent-Lager.txt");
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  HttpAnswer page = terminal.Get("/Lager/WE/");
  for (const char* form : {"beleg=B-1001&ok=", "back="}) {
    page =
        terminal.Post("/Lager/WE/", std::string(form) + "&system-page-token=" + TokenOf(page.Body));
    EXPECT_EQ(page.Status, 200);
  }
  EXPECT_THAT(Rows(page.Body), HasSubstr("Bestellnr.")); // both steps were NAV's
  const std::string event = "Saving the sessions of the environment \"Lager\" failed: ";
  EXPECT_TRUE(ConsoleShows(server, event)) << server.Output();
  const std::string console = server.Stdout();
  EXPECT_THAT(console, HasSubstr("a repetition of the form may reach NAV again"));
  EXPECT_EQ(console.find(event), console.rfind(event)) << console;
}

} // namespace
} // namespace quillet::app::test
