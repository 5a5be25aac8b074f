// An environment whose code has letters beyond ASCII, used the way a browser uses it: the code
// percent-encoded in every request path, and the session cookie sent back only where its path
// matches that encoded path byte for byte.
#include "app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;

TEST(CodeBeyondAscii, BrowserJourneyKeepsItsSession) {
  NavSim nav;
  Quillet server(nav.BaseURL(), {}, {}, "Lager-Süd");
  Terminal browser(server);
  const std::string home = "/Lager-S%C3%BCd/";

  const HttpAnswer login = browser.Get(home);
  ASSERT_EQ(login.Status, 200);
  EXPECT_THAT(login.Body, HasSubstr("<title>Anmeldung</title>")) << login.Body;
  EXPECT_THAT(login.Header("set-cookie"), HasSubstr("; Path=/Lager-S%C3%BCd/"))
      << login.Header("set-cookie");
  const std::string firstSession = browser.Cookie(home);
  ASSERT_FALSE(firstSession.empty());

  const HttpAnswer accepted = browser.Post(home, "user=LAGER&password=lager&login=");
  ASSERT_EQ(accepted.Status, 302) << accepted.Body;
  // The browser reads the location as UTF-8 and sends it percent-encoded.
  EXPECT_THAT(accepted.Header("location"), testing::StartsWith("/Lager-Süd/?after-login"));
  const std::string loggedIn = browser.Cookie(home);
  EXPECT_NE(loggedIn, firstSession); // NAV's session identifier after the login

  const HttpAnswer apps = browser.Get(home + "?after-login");
  ASSERT_EQ(apps.Status, 200);
  EXPECT_THAT(Rows(apps.Body), HasSubstr("1 - Wareneingang")) << apps.Body;
  EXPECT_EQ(browser.Cookie(home), loggedIn);

  EXPECT_THAT(Rows(browser.Get(home).Body), HasSubstr("1 - Wareneingang"));

  server.Stop();
  const std::string sessions = server.SessionFile("Lager-Süd");
  // One session only: every request after the first carried the cookie.
  EXPECT_EQ(IniValue(sessions, "Common", "Count"), "1");
  EXPECT_EQ(IniValue(sessions, "Session0", "ID"), loggedIn);
  EXPECT_EQ(IniValue(sessions, "Session0", "Username"), "LAGER");
}

} // namespace
} // namespace quillet::app::test
