// A terminal that sends twice, goes Back, or outlives its NAV session: one request of a session
// at a time, page tokens that keep repeated and stale posts away from NAV, and lost NAV sessions
// or refused credentials that end the login instead of stranding the terminal.
#include "app_fixture.h"

#include "support/count.h"
#include "support/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kStale = "Diese Seite war nicht mehr aktuell. Bitte erneut eingeben.";
const std::string kSessionLost = "Die Sitzung ist abgelaufen. Bitte neu anmelden.";
const std::string kRefused = "Die Anmeldung bei NAV wurde abgelehnt. Bitte neu anmelden.";

// How many calls of this operation the simulator has served to the user LAGER (the probes
// without credentials that answer NAV's challenge not counted).
int Calls(const NavSim& aNav, const std::string& aOperation) {
  return quillet::test::Count(aNav.Log(), "navsim: " + aOperation + " user=LAGER ");
}

// Two taps: the same form sent twice at once by two copies of one terminal's browser.
std::pair<HttpAnswer, HttpAnswer> PostTwice(const Terminal& aTerminal, const std::string& aPath,
                                            const std::string& aForm) {
  auto tap = [&] {
    Terminal browser = aTerminal;
    return browser.Post(aPath, aForm);
  };
  auto first = std::async(std::launch::async, tap);
  auto second = std::async(std::launch::async, tap);
  return {first.get(), second.get()};
}

void RestartNav(const NavSim& aNav) {
  quillet::test::HttpCall call;
  call.Method = "POST";
  call.Url = "http://127.0.0.1:" + std::to_string(aNav.Port()) + "/navsim/restart";
  ASSERT_EQ(quillet::test::Http(call).Status, 200);
}

TEST(Replay, TwoConcurrentLoginsOfOneTerminalOpenOneNavSession) {
  for (const bool protection : {true, false}) {
    SCOPED_TRACE(protection ? "ReplayProtection=1" : "ReplayProtection=0");
    NavSim nav({"--latency", "300"});
    Quillet server(nav.BaseURL(), {}, protection ? "" : "ReplayProtection=0");
    Terminal terminal(server);
    const HttpAnswer loginPage = terminal.Get("/Lager/");
    const std::string token = TokenOf(loginPage.Body);
    EXPECT_EQ(token.empty(), !protection) << loginPage.Body;
    const std::string form =
        "user=LAGER&password=lager&login=" + (protection ? "&system-page-token=" + token : "");

    const auto [first, second] = PostTwice(terminal, "/Lager/", form);
    EXPECT_EQ(Calls(nav, "SessionInit"), 1) << nav.Log();
    // The tap that waited finds the terminal logged in: with page tokens it gets the first
    // tap's redirect again, without them the app list.
    const HttpAnswer& waited = first.Status == 302 ? second : first;
    const HttpAnswer& loggedIn = first.Status == 302 ? first : second;
    EXPECT_EQ(loggedIn.Status, 302);
    EXPECT_THAT(loggedIn.Header("location"), testing::StartsWith("/Lager/?after-login"));
    if (protection) {
      EXPECT_EQ(waited.Status, 302);
      EXPECT_THAT(waited.Header("location"), testing::StartsWith("/Lager/?after-login"));
    } else {
      EXPECT_EQ(waited.Status, 200);
      EXPECT_THAT(Rows(waited.Body), HasSubstr("1 - Wareneingang"));
    }
    EXPECT_EQ(first.Header("set-cookie"), second.Header("set-cookie"));

    const std::string sessions = server.SessionFileWith("Lager", "Username=LAGER");
    EXPECT_EQ(IniValue(sessions, "Common", "Count"), "1");
    EXPECT_EQ(IniValue(sessions, "Session0", "Username"), "LAGER");
    const std::string cookie = loggedIn.Header("set-cookie");
    terminal.SetCookie("/Lager/", cookie.substr(8, cookie.find(';') - 8));
    EXPECT_THAT(Rows(terminal.Get("/Lager/").Body), HasSubstr("1 - Wareneingang"));
  }
}

TEST(Replay, AWaitLongerThanNavsTimeOutEndsInAClearPage) {
  // Every NAV request takes 0.7 s, and the first call to each service of a fresh server answers
  // NAV's challenge with a second request: each of the login's two calls ends within NAV's
  // time-out of 2 s, the login takes 2.8 s, and the second tap gives up after 2 s.
  NavSim nav({"--latency", "700"});
  Quillet server(nav.BaseURL(), "NAVTimeout=2", "ReplayProtection=0");
  Terminal terminal(server);
  terminal.Get("/Lager/");
  const auto [first, second] = PostTwice(terminal, "/Lager/", "user=LAGER&password=lager&login=");
  const bool firstLoggedIn = first.Status == 302;
  const HttpAnswer& loggedIn = firstLoggedIn ? first : second;
  const HttpAnswer& busy = firstLoggedIn ? second : first;
  EXPECT_THAT(loggedIn.Header("location"), testing::StartsWith("/Lager/?after-login"));
  EXPECT_EQ(busy.Status, 200);
  EXPECT_THAT(busy.Body, HasSubstr("<div class=\"error\">Die vorige Eingabe dieses "
                                   "Ger&auml;ts wird noch bearbeitet. Bitte warten und dann "
                                   "erneut senden.</div>"));
  EXPECT_EQ(Calls(nav, "SessionInit"), 1);
}

// The browser shows the answer of the last tap: the page that says the first is still being
// worked on. Its buttons never reach NAV (the terminal has not seen the screen NAV is on now):
// they lead to the page that is current, with the notice that the shown one was outdated.
TEST(Replay, TheStillBusyPageLeadsToTheCurrentPage) {
  NavSim nav({"--latency", "700"});
  Quillet server(nav.BaseURL(), "NAVTimeout=2");
  Terminal terminal(server);
  const HttpAnswer loginPage = terminal.Get("/Lager/");
  const auto [first, second] =
      PostTwice(terminal, "/Lager/",
                "user=LAGER&password=lager&login=&system-page-token=" + TokenOf(loginPage.Body));
  const bool firstIsBusy = first.Status == 200;
  const HttpAnswer& busy = firstIsBusy ? first : second;
  const HttpAnswer& loggedIn = firstIsBusy ? second : first;
  ASSERT_THAT(busy.Body, HasSubstr("wird noch bearbeitet"));
  ASSERT_EQ(loggedIn.Status, 302);
  const std::string cookie = loggedIn.Header("set-cookie");
  terminal.SetCookie("/Lager/", cookie.substr(8, cookie.find(';') - 8));
  EXPECT_EQ(FocusOf(busy.Body), "back");
  const int appLists = Calls(nav, "AppsGet");

  // What the browser sends for a button of the page: its name and the page's hidden fields.
  const std::string token = TokenOf(busy.Body);
  const std::string hidden = token.empty() ? "" : "&system-page-token=" + token;
  for (const char* button : {"back=", "system-show-apps="}) {
    SCOPED_TRACE(button);
    const HttpAnswer pressed = terminal.Post("/Lager/", button + hidden);
    EXPECT_EQ(pressed.Status, 302) << pressed.Body;
    EXPECT_EQ(pressed.Header("location"), loggedIn.Header("location"));
    EXPECT_EQ(Calls(nav, "AppsGet"), appLists);
  }
  const HttpAnswer shown = terminal.Follow(terminal.Get(loggedIn.Header("location")));
  EXPECT_THAT(shown.Body, HasSubstr("<div class=\"warning\">" + kStale + "</div>"));
  EXPECT_THAT(Rows(shown.Body), HasSubstr("1 - Wareneingang"));
}

class ReplayInApp : public ::testing::Test {
protected:
  void SetUp() override {
    fTerminal.LogIn("Lager", "LAGER", "lager");
    fScreen = fTerminal.Get("/Lager/WE/");
    ASSERT_THAT(Rows(fScreen.Body), HasSubstr("Bestellnr."));
  }

  // Posts a form of the page aFrom carries (its token added).
  HttpAnswer PostFrom(const HttpAnswer& aFrom, const std::string& aForm) {
    return fTerminal.Post("/Lager/WE/", aForm + "&system-page-token=" + TokenOf(aFrom.Body));
  }

  NavSim fNav{{"--latency", "200"}};
  Quillet fServer{fNav.BaseURL()};
  Terminal fTerminal{fServer};
  HttpAnswer fScreen;
};

TEST_F(ReplayInApp, DoublePostReachesNavOnceAndBothGetTheNextScreen) {
  const int before = Calls(fNav, "AppRequest");
  const auto [first, second] = PostTwice(
      fTerminal, "/Lager/WE/", "beleg=B-1001&ok=&system-page-token=" + TokenOf(fScreen.Body));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 1) << fNav.Log();
  ASSERT_EQ(first.Status, 200);
  EXPECT_THAT(Rows(first.Body), HasSubstr("Bestellung B-1001"));
  EXPECT_EQ(second.Body, first.Body);
  // NAV never sees the token.
  EXPECT_THAT(fNav.Log(), Not(HasSubstr("system-page-token")));

  // The next screen's form works as usual.
  const HttpAnswer back = PostFrom(first, "back=");
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 2);
  EXPECT_THAT(Rows(back.Body), HasSubstr("Bestellnr."));
}

TEST_F(ReplayInApp, PostsFromOlderPagesNeverReachNav) {
  const HttpAnswer order = PostFrom(fScreen, "beleg=B-1001&ok=");
  ASSERT_THAT(Rows(order.Body), HasSubstr("Bestellung B-1001"));
  const HttpAnswer again = PostFrom(order, "back=");
  ASSERT_THAT(Rows(again.Body), HasSubstr("Bestellnr."));
  const int before = Calls(fNav, "AppRequest");

  // Back by two pages, then Enter: sent to the current page, which has the notice.
  const HttpAnswer stale = PostFrom(fScreen, "beleg=B-1002&ok=");
  EXPECT_EQ(stale.Status, 302);
  EXPECT_EQ(stale.Header("location"), "/Lager/WE/");
  const HttpAnswer shown = fTerminal.Follow(stale);
  EXPECT_THAT(shown.Body, HasSubstr("<div class=\"warning\">" + kStale + "</div>"));
  EXPECT_THAT(Rows(shown.Body), HasSubstr("Bestellnr."));
  EXPECT_EQ(TokenOf(shown.Body), TokenOf(again.Body));

  // Back by one page: the post that made the current page, answered as the first time.
  const HttpAnswer repeated = PostFrom(order, "back=");
  EXPECT_EQ(repeated.Body, again.Body);

  // An unknown token is as stale as an old one.
  const HttpAnswer unknown = fTerminal.Post(
      "/Lager/WE/", "beleg=B-1002&ok=&system-page-token=00000000000000000000000000000000");
  EXPECT_THAT(fTerminal.Follow(unknown).Body, HasSubstr(kStale));
  // So is a post with more than one token, the current one included.
  const std::string current = "&system-page-token=" + TokenOf(again.Body);
  const HttpAnswer twice = fTerminal.Post("/Lager/WE/", "beleg=B-1002&ok=" + current + current);
  EXPECT_EQ(twice.Status, 302);
  EXPECT_THAT(fTerminal.Follow(twice).Body, HasSubstr(kStale));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before);

  // A post without a token (a page from before an update) is handled as always.
  const HttpAnswer plain = fTerminal.Post("/Lager/WE/", "beleg=B-1002&ok=");
  EXPECT_THAT(Rows(plain.Body), HasSubstr("Bestellung B-1002"));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 1);
}

// Back to the order screen and another order scanned: the double-tap rule must not answer it
// with the first order's screen.
TEST_F(ReplayInApp, BackThenANewInputIsNeverAnsweredWithTheOldPost) {
  const HttpAnswer order = PostFrom(fScreen, "beleg=B-1001&ok=");
  ASSERT_THAT(Rows(order.Body), HasSubstr("Bestellung B-1001"));
  const int before = Calls(fNav, "AppRequest");

  const HttpAnswer other = PostFrom(fScreen, "beleg=B-1002&ok=");
  EXPECT_EQ(other.Status, 302);
  EXPECT_EQ(other.Header("location"), "/Lager/WE/");
  const HttpAnswer shown = fTerminal.Follow(other);
  EXPECT_THAT(shown.Body, HasSubstr("<div class=\"warning\">" + kStale + "</div>"));
  EXPECT_THAT(Rows(shown.Body), HasSubstr("Bestellung B-1001"));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before);

  // The same values again are the double tap, answered as the first time.
  EXPECT_EQ(PostFrom(fScreen, "beleg=B-1001&ok=").Body, order.Body);
  // The notice was shown once; from the page shown, the next input reaches NAV.
  const HttpAnswer quantity = PostFrom(shown, "menge=viele&lieferdatum=31.12.2026&buchen=");
  EXPECT_THAT(quantity.Body, Not(HasSubstr(kStale)));
  EXPECT_THAT(Rows(quantity.Body), HasSubstr("Bitte eine g&uuml;ltige Menge eingeben."));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 1);
}

// A stale post sent from one app's URL while the terminal is in another app: the next input
// goes to the app the screen belongs to.
TEST_F(ReplayInApp, AStalePostLeadsToTheCurrentAppsURL) {
  ASSERT_EQ(
      fTerminal.Post("/Lager/WE/", "system-show-apps=&system-page-token=" + TokenOf(fScreen.Body))
          .Header("location"),
      "/Lager/");
  const HttpAnswer list = fTerminal.Get("/Lager/");
  const HttpAnswer choice =
      fTerminal.Post("/Lager/", "input=2&system-page-token=" + TokenOf(list.Body));
  ASSERT_EQ(choice.Header("location"), "/Lager/KOMM/");
  const HttpAnswer picking = fTerminal.Get("/Lager/KOMM/");
  ASSERT_THAT(Rows(picking.Body), HasSubstr("Auftragsnr."));
  const int before = Calls(fNav, "AppRequest");

  // The receipt screen, restored by Back, sends its form.
  const HttpAnswer stale = PostFrom(fScreen, "beleg=K-2001&ok=");
  EXPECT_EQ(stale.Status, 302);
  EXPECT_EQ(stale.Header("location"), "/Lager/KOMM/");
  const HttpAnswer shown = fTerminal.Follow(stale);
  EXPECT_THAT(Rows(shown.Body), HasSubstr("Auftragsnr."));
  EXPECT_THAT(shown.Body, HasSubstr(kStale));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before);

  const HttpAnswer order =
      fTerminal.Post("/Lager/KOMM/", "auftrag=K-2001&ok=&system-page-token=" + TokenOf(shown.Body));
  EXPECT_THAT(Rows(order.Body), HasSubstr("Auftrag K-2001"));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 1);
}

// Back (or a reload) fetches the app's URL again: NAV must not start the app over.
TEST_F(ReplayInApp, FetchingTheAppsURLAgainShowsTheCurrentScreen) {
  const HttpAnswer order = PostFrom(fScreen, "beleg=B-1001&ok=");
  ASSERT_THAT(Rows(order.Body), HasSubstr("Bestellung B-1001"));
  const int before = Calls(fNav, "AppRequest");

  const HttpAnswer back = fTerminal.Get("/Lager/WE/");
  EXPECT_EQ(back.Status, 200);
  EXPECT_EQ(back.Body, order.Body);
  EXPECT_EQ(Calls(fNav, "AppRequest"), before);
  // Its form still works: the screen's token is the current one.
  const HttpAnswer checked = PostFrom(back, "menge=viele&lieferdatum=31.12.2026&buchen=");
  EXPECT_THAT(Rows(checked.Body), HasSubstr("Bitte eine g&uuml;ltige Menge eingeben."));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 1);

  // Choosing the app from the list starts it, also when the terminal was in it.
  const HttpAnswer list = fTerminal.Get("/Lager/");
  const HttpAnswer choice =
      fTerminal.Post("/Lager/", "input=1&system-page-token=" + TokenOf(list.Body));
  ASSERT_EQ(choice.Header("location"), "/Lager/WE/");
  EXPECT_THAT(Rows(fTerminal.Get("/Lager/WE/").Body), HasSubstr("Bestellnr."));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 2);
  // And once more Back: the start screen again, without NAV.
  EXPECT_THAT(Rows(fTerminal.Get("/Lager/WE/").Body), HasSubstr("Bestellnr."));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 2);
}

// A restart (the session file saved and read again) keeps the tokens: a double tap right after
// it, a post from two pages back and a double tap of a step answered by a redirect stay away
// from NAV.
TEST(Replay, TokensOutliveARestart) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  const HttpAnswer start = terminal.Get("/Lager/WE/");
  const std::string form = "beleg=B-1001&ok=&system-page-token=" + TokenOf(start.Body);
  const HttpAnswer order = terminal.Post("/Lager/WE/", form);
  ASSERT_THAT(Rows(order.Body), HasSubstr("Bestellung B-1001"));
  server.Stop();
  server.Start();
  const int before = Calls(nav, "AppRequest");

  EXPECT_EQ(terminal.Post("/Lager/WE/", form).Body, order.Body);
  const HttpAnswer back = terminal.Get("/Lager/WE/");
  EXPECT_EQ(back.Body, order.Body);
  EXPECT_EQ(Calls(nav, "AppRequest"), before);
  const HttpAnswer again =
      terminal.Post("/Lager/WE/", "back=&system-page-token=" + TokenOf(back.Body));
  ASSERT_THAT(Rows(again.Body), HasSubstr("Bestellnr."));
  const HttpAnswer stale = terminal.Post("/Lager/WE/", form);
  EXPECT_EQ(stale.Status, 302);
  EXPECT_THAT(terminal.Follow(stale).Body, HasSubstr(kStale));
  EXPECT_EQ(Calls(nav, "AppRequest"), before + 1);

  // Ending the shift answers with a redirect; its double tap gets it again, after a restart too.
  const HttpAnswer list = terminal.Get("/Lager/");
  const HttpAnswer choice =
      terminal.Post("/Lager/", "input=5&system-page-token=" + TokenOf(list.Body));
  ASSERT_EQ(choice.Header("location"), "/Lager/SCHICHT/");
  const HttpAnswer shift = terminal.Get("/Lager/SCHICHT/");
  const std::string done = "ja=&system-page-token=" + TokenOf(shift.Body);
  const auto [first, second] = PostTwice(terminal, "/Lager/SCHICHT/", done);
  EXPECT_EQ(first.Status, 302);
  EXPECT_EQ(second.Status, 302);
  EXPECT_EQ(first.Header("location"), "/Lager/");
  EXPECT_EQ(second.Header("location"), "/Lager/");
  server.Stop();
  server.Start();
  EXPECT_EQ(terminal.Post("/Lager/SCHICHT/", done).Header("location"), "/Lager/");
  EXPECT_EQ(Calls(nav, "AppRequest"), before + 3);
}

TEST(Replay, GetFormsFollowTheSameRule) {
  NavSim nav;
  Quillet server(nav.BaseURL(), {}, "FormMethod=Get");
  Terminal terminal(server);
  const HttpAnswer list = terminal.LogIn("Lager", "LAGER", "lager");
  ASSERT_THAT(list.Body, HasSubstr("<form method=\"get\">"));
  const std::string logout = "/Lager/?input=0&system-page-token=" + TokenOf(list.Body);
  const HttpAnswer first = terminal.Get(logout);
  const HttpAnswer again = terminal.Get(logout);
  EXPECT_EQ(first.Status, 302);
  EXPECT_EQ(again.Status, 302);
  EXPECT_EQ(again.Header("location"), first.Header("location"));
  EXPECT_EQ(Calls(nav, "SessionClose"), 1);
}

TEST(Replay, WithoutProtectionPagesCarryNoToken) {
  NavSim nav;
  Quillet server(nav.BaseURL(), {}, "ReplayProtection=0");
  Terminal terminal(server);
  const HttpAnswer login = terminal.Get("/Lager/");
  EXPECT_THAT(login.Body, Not(HasSubstr("system-page-token")));
  EXPECT_THAT(login.Body, Not(HasSubstr("type=\"hidden\"")));
  const HttpAnswer apps = terminal.LogIn("Lager", "LAGER", "lager");
  EXPECT_THAT(apps.Body, Not(HasSubstr("system-page-token")));
}

TEST(Replay, NavRestartEndsTheLoginWhereverTheTerminalIs) {
  const struct {
    std::string Name;
    std::string Path;
    std::string Form; // empty: GET
  } cases[] = {
      {"app list", "/Lager/", ""},
      {"logout", "/Lager/", "input=0"},
      {"app step", "/Lager/WE/", "beleg=B-1001&ok="},
      {"leaving the app", "/Lager/WE/", "system-show-apps="},
  };
  NavSim nav({"--control"});
  Quillet server(nav.BaseURL());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Terminal terminal(server);
    terminal.LogIn("Lager", "LAGER", "lager");
    terminal.Get("/Lager/WE/");
    RestartNav(nav);

    const HttpAnswer answer =
        terminal.Follow(c.Form.empty() ? terminal.Get(c.Path) : terminal.Post(c.Path, c.Form));
    ASSERT_EQ(answer.Status, 200);
    EXPECT_THAT(answer.Body, HasSubstr("<title>Anmeldung</title>"));
    EXPECT_THAT(answer.Body, HasSubstr("<div class=\"warning\">" + kSessionLost + "</div>"));
    EXPECT_THAT(answer.Body, HasSubstr("name=\"user\" id=\"user\" type=\"text\" size=\"9\" "
                                       "value=\"LAGER\""));
    EXPECT_EQ(FocusOf(answer.Body), "password");
    EXPECT_THAT(answer.Body, Not(HasSubstr("ist nicht vorhanden oder abgelaufen")));

    const HttpAnswer again = terminal.Follow(terminal.Post(
        "/Lager/", "user=LAGER&password=lager&login=&system-page-token=" + TokenOf(answer.Body)));
    EXPECT_THAT(Rows(again.Body), HasSubstr("1 - Wareneingang"));
  }
}

TEST(Replay, RefusedCredentialsEndTheLogin) {
  // NAV refuses the stored credentials from the first call after the login on.
  NavSim nav({"--fault", "unauthorized", "--fault-operation", "AppsGet"});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  const HttpAnswer answer = terminal.LogIn("Lager", "LAGER", "lager");
  EXPECT_THAT(answer.Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_THAT(answer.Body, HasSubstr("<div class=\"warning\">" + kRefused + "</div>"));
  EXPECT_THAT(answer.Body, Not(HasSubstr("Status 401")));
  // The login may have reached the file before the refusal ended it.
  EXPECT_EQ(IniValue(server.SessionFileWithout("Lager", "Username=LAGER"), "Session0", "Username"),
            "");
  // Other faults keep the error page and the login.
  NavSim failing({"--fault", "http500", "--fault-operation", "AppsGet"});
  Quillet other(failing.BaseURL());
  Terminal second(other);
  const HttpAnswer error = second.LogIn("Lager", "LAGER", "lager");
  EXPECT_THAT(error.Body, HasSubstr("<div class=\"error\">"));
  EXPECT_THAT(error.Body, HasSubstr("Anwendung beenden"));
  EXPECT_EQ(IniValue(other.SessionFileWith("Lager", "Username=LAGER"), "Session0", "Username"),
            "LAGER");
}

TEST(Replay, LogoutWorksWhileNavIsUnreachable) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  ASSERT_THAT(Rows(terminal.LogIn("Lager", "LAGER", "lager").Body), HasSubstr("1 - Wareneingang"));
  nav.Stop();

  const HttpAnswer list = terminal.Get("/Lager/");
  EXPECT_THAT(list.Body, HasSubstr("<div class=\"error\">"));
  // Inside a group "0" goes up, not out: without NAV that stays the error page.
  const HttpAnswer up = terminal.Post("/Lager/?groupcode=INVENTUR", "input=0");
  EXPECT_THAT(up.Body, HasSubstr("<div class=\"error\">"));
  EXPECT_EQ(IniValue(server.SessionFileWith("Lager", "Username=LAGER"), "Session0", "Username"),
            "LAGER");

  const HttpAnswer logout = terminal.Post("/Lager/", "input=0");
  ASSERT_EQ(logout.Status, 302);
  EXPECT_EQ(logout.Header("location"), "/Lager/");
  EXPECT_THAT(terminal.Follow(logout).Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_EQ(IniValue(server.SessionFileWithout("Lager", "Username=LAGER"), "Session0", "Username"),
            "");
}

TEST(Replay, AppCodesReachNavDecoded) {
  NavSim nav({"--scenario", std::string(QUILLET_TEST_DIR) + "/codes_scenario.json"});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  const struct {
    std::string Choice;
    std::string Location;
    std::string Header; // the code NAV got, as the page writes it
  } cases[] = {
      {"1", "/Lager/WE%202/", "WE 2"},
      {"2", "/Lager/PR%C3%9CF/", "PR&Uuml;F"},
      {"3", "/Lager/50%25/", "50%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Choice);
    const HttpAnswer choice = terminal.Post("/Lager/", "input=" + c.Choice);
    ASSERT_EQ(choice.Status, 302);
    EXPECT_EQ(choice.Header("location"), c.Location);
    const HttpAnswer screen = terminal.Get(c.Location);
    EXPECT_THAT(Rows(screen.Body), HasSubstr("class=\"section\">" + c.Header + "</td>"))
        << screen.Body;
  }
  EXPECT_THAT(nav.Log(), Not(HasSubstr("ist nicht vorhanden")));
}

} // namespace
} // namespace quillet::app::test
