#include "app_fixture.h"
#include "support/count.h"
#include "support/echoing_nav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using quillet::test::EchoingNav;

class Login : public ::testing::Test {
protected:
  NavSim fNav;
  Quillet fServer{fNav.BaseURL()};
  Terminal fTerminal{fServer};
};

TEST_F(Login, FirstRequestShowsTheLoginPageAndSetsTheSessionCookie) {
  const HttpAnswer page = fTerminal.Get("/Lager/");
  EXPECT_EQ(page.Status, 200);
  EXPECT_EQ(page.Header("cache-control"), "no-cache");
  EXPECT_EQ(page.Header("pragma"), "no-cache");
  const std::string cookie = page.Header("set-cookie");
  EXPECT_THAT(cookie, HasSubstr("; Path=/Lager/")) << cookie;
  EXPECT_THAT(cookie, HasSubstr("HttpOnly")) << cookie;
  const std::string id = fTerminal.Cookie("/Lager/");
  EXPECT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), '{');
  EXPECT_THAT(page.Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_THAT(page.Body, HasSubstr("<form method=\"post\">"));
  EXPECT_EQ(FocusOf(page.Body), "user");
  // A session at the login page holds nothing worth a place in the session file: no save.
  EXPECT_EQ(fServer.SessionFile("Lager").find(id), std::string::npos);

  // A terminal that sends no cookie gets a new session every time, and costs no save either.
  Terminal cookieless(fServer);
  const std::string other = cookieless.Get("/Lager/").Header("set-cookie");
  EXPECT_THAT(other, Not(HasSubstr(id))) << other;
  EXPECT_THAT(fTerminal.Get("/Lager/").Header("set-cookie"), HasSubstr(id)); // still found
  fServer.Stop();
  EXPECT_EQ(IniValue(fServer.SessionFile("Lager"), "Common", "Count"), "0");
}

TEST_F(Login, OneStepLoginStoresTheProtectedPassword) {
  fTerminal.Get("/Lager/");
  const std::string before = fTerminal.Cookie("/Lager/");
  const HttpAnswer login = fTerminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  EXPECT_EQ(login.Status, 302);
  EXPECT_THAT(login.Header("location"), testing::StartsWith("/Lager/?after-login"));
  const std::string id = fTerminal.Cookie("/Lager/");
  EXPECT_NE(id, before); // a new identifier of its own at every login
  EXPECT_EQ(id.size(), 38u);
  const std::string file = fServer.SessionFileWith("Lager", "ID=" + id);
  EXPECT_EQ(IniValue(file, "Session0", "ID"), id);
  // NAV's session stays inside: the cookie is never NAV's identifier.
  EXPECT_FALSE(IniValue(file, "Session0", "NAVSessionID").empty());
  EXPECT_NE(IniValue(file, "Session0", "NAVSessionID"), id);
  EXPECT_EQ(IniValue(file, "Session0", "Username"), "LAGER");
  EXPECT_EQ(IniValue(file, "Session0", "Password"), "HF+DDG4=");
  EXPECT_THAT(file, Not(HasSubstr("lager")));

  const HttpAnswer apps = fTerminal.Get("/Lager/?after-login");
  EXPECT_EQ(apps.Status, 200);
  EXPECT_THAT(Rows(apps.Body), HasSubstr("1 - Wareneingang"));
  EXPECT_EQ(apps.Header("cache-control"), "no-cache");
}

TEST_F(Login, WrongPasswordShowsTheErrorAndKeepsTheUser) {
  fTerminal.Get("/Lager/");
  const HttpAnswer page = fTerminal.Post("/Lager/", "user=LAGER&password=falsch&login=");
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(Rows(page.Body), HasSubstr("<div class=\"error\">Anmeldedaten fehlerhaft.</div>"));
  EXPECT_THAT(page.Body, HasSubstr("name=\"user\" id=\"user\" type=\"text\" size=\"9\" "
                                   "value=\"LAGER\""));
  EXPECT_EQ(FocusOf(page.Body), "password");
  EXPECT_EQ(IniValue(fServer.SessionFile("Lager"), "Session0", "Username"), "");
  // Still not logged in.
  EXPECT_THAT(fTerminal.Get("/Lager/").Body, HasSubstr("<title>Anmeldung</title>"));
}

TEST_F(Login, TwoStepLogin) {
  fTerminal.Get("/Versand/");
  const HttpAnswer first = fTerminal.Get("/Versand/");
  EXPECT_THAT(Rows(first.Body), HasSubstr("name=\"next\">Weiter<"));
  EXPECT_THAT(first.Body, Not(HasSubstr("name=\"password\"")));

  const HttpAnswer second = fTerminal.Post("/Versand/", "user=LAGER&next=");
  EXPECT_EQ(second.Status, 200);
  EXPECT_THAT(second.Body, HasSubstr("value=\"LAGER\""));
  EXPECT_THAT(second.Body, HasSubstr("name=\"password\" id=\"password\" type=\"password\""));
  EXPECT_THAT(second.Body, HasSubstr("name=\"login\">Anmelden<"));
  EXPECT_EQ(FocusOf(second.Body), "password");

  const HttpAnswer wrong = fTerminal.Post("/Versand/", "user=LAGER&password=x&login=");
  EXPECT_THAT(wrong.Body, HasSubstr("Anmeldedaten fehlerhaft."));
  EXPECT_THAT(wrong.Body, HasSubstr("name=\"user\" id=\"user\" type=\"text\" size=\"9\" "
                                    "value=\"\""));
  EXPECT_THAT(wrong.Body, HasSubstr("name=\"next\""));

  const HttpAnswer ok = fTerminal.Post("/Versand/", "user=LAGER&password=lager&login=");
  EXPECT_THAT(ok.Header("location"), testing::StartsWith("/Versand/?after-login"));
}

TEST_F(Login, AnEmptyPasswordPassesTheCheckButDoesNotLogIn) {
  fTerminal.Get("/Lager/");
  const HttpAnswer login = fTerminal.Post("/Lager/", "user=GAST&password=&login=");
  EXPECT_THAT(login.Header("location"), testing::StartsWith("/Lager/?after-login"));
  const HttpAnswer next = fTerminal.Get("/Lager/?after-login");
  EXPECT_THAT(next.Body, HasSubstr("<title>Anmeldung</title>"));
  const std::string file = fServer.SessionFileWith("Lager", "Username=GAST");
  EXPECT_EQ(IniValue(file, "Session0", "Username"), "GAST");
  EXPECT_EQ(IniValue(file, "Session0", "Password"), "");
}

TEST_F(Login, AUserNameWithALineBreakIsRefused) {
  fTerminal.Get("/Lager/");
  const HttpAnswer page = fTerminal.Post("/Lager/", "user=LAGER%0D%0AX%3D1&password=lager&login=");
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(page.Body, HasSubstr("Anmeldedaten fehlerhaft."));
  fServer.Stop();
  EXPECT_EQ(IniValue(fServer.SessionFile("Lager"), "Common", "Count"), "0");
}

TEST_F(Login, AnOverlongUserNameIsRefused) {
  fTerminal.Get("/Lager/");
  const HttpAnswer page =
      fTerminal.Post("/Lager/", "user=" + std::string(3000, 'A') + "&password=lager&login=");
  EXPECT_THAT(page.Body, HasSubstr("Anmeldedaten fehlerhaft."));
}

TEST_F(Login, TheCookiePathKeepsTheConfiguredCase) {
  fTerminal.Get("/lager/");
  EXPECT_EQ(fTerminal.Cookie("/Lager/").size(), 38u);
  const std::string first = fTerminal.Cookie("/Lager/");
  // The browser does not send the cookie of /Lager/ here: another new session.
  const std::string again = fTerminal.Get("/lager/").Header("set-cookie");
  EXPECT_THAT(again, HasSubstr("Path=/Lager/")) << again;
  EXPECT_THAT(again, Not(HasSubstr(first))) << again;
}

// A device that keeps no cookies would log in again with every page and leave a NAV session and
// a stored login behind each time: the redirect after the login arrives without the cookie, the
// login ends at once, and the device is told why.
TEST_F(Login, ADeviceWithoutCookiesIsToldAndItsLoginEnds) {
  const auto count = [this](const std::string& aPart) {
    return quillet::test::Count(fNav.Log(), aPart);
  };
  Terminal cookieless(fServer);
  cookieless.Get("/Lager/");
  const HttpAnswer login = cookieless.Post("/Lager/", "user=LAGER&password=lager&login=");
  ASSERT_EQ(login.Status, 302);
  const std::string id = cookieless.Cookie("/Lager/");
  const int closed = count("navsim: SessionClose user=LAGER");
  // The redirect is followed without the cookie the login set.
  const HttpAnswer page = Terminal(fServer).Get(login.Header("location"));
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(page.Body, HasSubstr("Dieses Ger&auml;t nimmt keine Cookies an. Bitte Cookies im "
                                   "Browser erlauben und neu anmelden."))
      << page.Body;
  EXPECT_THAT(page.Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_EQ(count("navsim: SessionClose user=LAGER"), closed + 1) << fNav.Log();
  // Nothing of that login stays: its cookie is no login any more, and the file forgets it.
  EXPECT_THAT(Terminal(fServer).Get("/Lager/").Body, HasSubstr("<title>Anmeldung</title>"));
  cookieless.SetCookie("/Lager/", id);
  EXPECT_THAT(cookieless.Get("/Lager/").Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_THAT(fServer.SessionFileWithout("Lager", "Username=LAGER"), Not(HasSubstr("LAGER")));

  // A terminal that keeps its cookie is not affected.
  const HttpAnswer apps = fTerminal.LogIn("Lager", "LAGER", "lager");
  EXPECT_THAT(Rows(apps.Body), HasSubstr("1 - Wareneingang"));
}

TEST_F(Login, StandardAppAfterLogin) {
  const HttpAnswer first = fTerminal.LogIn("Lager", "STAPLER", "stapler");
  EXPECT_THAT(first.Body, HasSubstr("<title>Lager - UMLAG</title>")) << first.Body;
  const HttpAnswer list = fTerminal.Get("/Lager/");
  EXPECT_THAT(Rows(list.Body), HasSubstr("3 - Umlagerung"));
}

TEST(LoginNavFailure, AFaultOfSessionInitShowsNavsText) {
  NavSim nav({"--fault", "soapfault", "--fault-operation", "SessionInit", "--fault-text",
              "Lizenz ersch\xC3\xB6pft."});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.Get("/Lager/");
  const HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(page.Body, HasSubstr("<div class=\"error\">Lizenz ersch&ouml;pft.</div>"))
      << page.Body;
  EXPECT_EQ(FocusOf(page.Body), "password");
}

TEST(LoginNavFailure, RefusedCredentialsAreAWrongLogin) {
  NavSim nav({"--fault", "unauthorized"});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.Get("/Lager/");
  const HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  EXPECT_THAT(page.Body, HasSubstr("<div class=\"error\">Anmeldedaten fehlerhaft.</div>"));
}

// Every way NAV can fail before and after the login: the terminal is told in German what to do,
// and sees neither NAV's address nor a path of the server.
TEST(LoginNavFailure, MessagesShowNoAddressOrPath) {
  const struct {
    std::vector<std::string> Fault; // empty: nothing listens at NAV's address
    const char* Operation;          // after the login when not SessionInit
    const char* Text;
  } cases[] = {
      {{}, "SessionInit", "NAV ist nicht erreichbar. Bitte erneut versuchen;"},
      {{"--fault", "drop"}, "SessionInit", "NAV ist nicht erreichbar. Bitte erneut versuchen;"},
      // NAV may have opened the session before its answer went wrong: no "try again".
      {{"--fault", "http500", "--fault-operation", "SessionInit"},
       "SessionInit",
       "Die Antwort von NAV auf die gesendete Eingabe ist nicht lesbar. Ob NAV sie "
       "ausgef&uuml;hrt hat, ist unbekannt;"},
      {{"--fault", "notxml", "--fault-operation", "SessionInit"},
       "SessionInit",
       "Die Antwort von NAV auf die gesendete Eingabe ist nicht lesbar. Ob NAV sie "
       "ausgef&uuml;hrt hat, ist unbekannt;"},
      {{"--fault", "http500", "--fault-operation", "AppsGet"},
       "AppsGet",
       "NAV hat die Anfrage mit einem Fehler beantwortet. Bitte erneut versuchen;"},
      {{"--fault", "notxml", "--fault-operation", "AppsGet"},
       "AppsGet",
       "Die Antwort von NAV ist nicht verwendbar. Bitte erneut versuchen;"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<NavSim> nav;
    if (!c.Fault.empty())
      nav = std::make_unique<NavSim>(c.Fault);
    const std::string navURL = nav ? nav->BaseURL() : "http://127.0.0.1:1/DynamicsNAV/WS/";
    Quillet server(navURL);
    Terminal terminal(server);
    terminal.Get("/Lager/");
    HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
    if (std::string(c.Operation) != "SessionInit")
      page = terminal.Follow(page);
    EXPECT_EQ(page.Status, 200) << c.Text;
    EXPECT_THAT(page.Body, HasSubstr(c.Text)) << c.Text << "\n" << page.Body;
    EXPECT_THAT(page.Body, Not(HasSubstr("127.0.0.1"))) << page.Body;
    EXPECT_THAT(page.Body, Not(HasSubstr("DynamicsNAV"))) << page.Body;
    EXPECT_THAT(page.Body, Not(HasSubstr(server.TempPath().string()))) << page.Body;
    // The administrator finds the detail in the system log; in a console run it is echoed.
    EXPECT_THAT(server.Output(), HasSubstr("Error answering \"/Lager/")) << server.Output();
  }
}

// A NAV that hands every login the same session identifier must not let one terminal work
// in another user's NAV session.
TEST(LoginNavFailure, ASessionIdentifierHeldByAnotherLoginIsRefused) {
  EchoingNav nav;
  Quillet server(nav.BaseURL());
  const std::string nilID = "{00000000-0000-0000-0000-000000000000}";

  Terminal first(server);
  first.Get("/Lager/");
  EXPECT_THAT(first.Post("/Lager/", "user=LAGER&password=lager&login=").Header("location"),
              testing::StartsWith("/Lager/?after-login"));
  // The cookie is Quillet's own identifier, whatever NAV makes its session's.
  EXPECT_NE(first.Cookie("/Lager/"), nilID);
  EXPECT_EQ(first.Cookie("/Lager/").size(), 38u);

  // Another user, and the first terminal still logged in.
  Terminal second(server);
  second.Get("/Lager/");
  const std::string before = second.Cookie("/Lager/");
  const HttpAnswer refused = second.Post("/Lager/", "user=STAPLER&password=stapler&login=");
  EXPECT_EQ(refused.Status, 200);
  EXPECT_THAT(refused.Body, HasSubstr("<div class=\"error\">Die Antwort von NAV ist nicht "
                                      "verwendbar. Bitte erneut versuchen;"))
      << refused.Body;
  EXPECT_EQ(second.Cookie("/Lager/"), before);

  // The same user on a second terminal shares the logged-in NAV session.
  Terminal third(server);
  third.Get("/Lager/");
  EXPECT_THAT(third.Post("/Lager/", "user=lager&password=lager&login=").Header("location"),
              testing::StartsWith("/Lager/?after-login"));

  // Two logins of LAGER share the NAV session; the refused terminal holds nothing to keep.
  server.Stop();
  const std::string file = server.SessionFile("Lager");
  EXPECT_EQ(IniValue(file, "Common", "Count"), "2");
  EXPECT_EQ(IniValue(file, "Session0", "Username"), "LAGER");
  EXPECT_EQ(IniValue(file, "Session0", "NAVSessionID"), nilID);
  EXPECT_EQ(IniValue(file, "Session1", "NAVSessionID"), nilID);
  EXPECT_NE(IniValue(file, "Session0", "ID"), IniValue(file, "Session1", "ID"));
  EXPECT_EQ(file.find(before), std::string::npos);
}

} // namespace
} // namespace quillet::app::test
