/*
 * Drives a real server the way a terminal's browser does, with a simulated NAV behind it, and
 * checks the pages, redirects, cookies and session files that come back. The Apps tests begin with
 * a terminal already logged in to "Lager"; the AppEnd and Persistence tests set up simulator,
 * server and terminal themselves. Get and Post return a redirect as it is, so a test can look at
 * its Location before asking for the next page. State builds up within a test: a screen has to be
 * opened before a post can answer it.
 */
#include "app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kInputWrong = "<div class=\"error\">Fehler bei der Eingabe.</div>";

// GoogleTest builds this fixture anew for each test, so every test has its own simulator, server
// and cookies, and a logout or a stopped NAV in one cannot reach the next.
class Apps : public ::testing::Test {
protected:
  void SetUp() override { fTerminal.LogIn("Lager", "LAGER", "lager"); }

  // The order of these members matters: fServer is built from the URL of fNav, and fTerminal keeps
  // a reference to fServer. They are destroyed in reverse, so the server is gone before the
  // simulator it talks to.
  NavSim fNav;
  Quillet fServer{fNav.BaseURL()};
  Terminal fTerminal{fServer};
};

// All rows share one login. Choice 0 of the top level is not among them, since it logs the
// terminal out and the rows after it would meet the login page. In a group, 0 goes one level up:
// from INVKORR to INVENTUR, and from there to the list.
TEST_F(Apps, ListChoices) {
  const struct {
    std::string Path;
    std::string Input;
    std::string Location; // empty: the list is shown
    bool Error;
  } cases[] = {
      {"/Lager/", "1", "/Lager/WE/", false},
      {"/Lager/", "4", "/Lager/?groupcode=INVENTUR", false},
      {"/Lager/", "%2B2", "/Lager/KOMM/", false},
      {"/Lager/", "6", "", true},
      {"/Lager/", "-1", "", true},
      {"/Lager/", "abc", "", true},
      {"/Lager/", "00", "", true},
      {"/Lager/", "", "", false},
      {"/Lager/?groupcode=INVENTUR", "1", "/Lager/INVZAEHL/", false},
      {"/Lager/?groupcode=INVENTUR", "2", "/Lager/?groupcode=INVKORR", false},
      {"/Lager/?groupcode=INVENTUR", "3", "", true},
      {"/Lager/?groupcode=INVENTUR", "0", "/Lager/", false},
      {"/Lager/?groupcode=INVKORR", "0", "/Lager/?groupcode=INVENTUR", false},
  };
  for (const auto& c : cases) {
    // The input goes into the form body as it stands, so the table holds it form-encoded: %2B2
    // reaches the server as "+2" and counts as 2, whereas a bare plus sign would be decoded as a
    // space. The list has five entries, so 6 is refused, and 00 is refused although 0 is a choice.
    const HttpAnswer answer = fTerminal.Post(c.Path, "input=" + c.Input);
    if (!c.Location.empty()) {
      EXPECT_EQ(answer.Status, 302) << c.Path << " " << c.Input;
      EXPECT_EQ(answer.Header("location"), c.Location) << c.Path << " " << c.Input;
    } else {
      EXPECT_EQ(answer.Status, 200) << c.Path << " " << c.Input;
      // Checked in both directions: the error must be there for a bad choice and must be missing
      // for an empty input.
      EXPECT_EQ(answer.Body.find(kInputWrong) != std::string::npos, c.Error)
          << c.Path << " " << c.Input;
      EXPECT_EQ(FocusOf(answer.Body), "input");
    }
  }
}

TEST_F(Apps, TopLevelAndGroupPages) {
  const std::string top = Rows(fTerminal.Get("/Lager/").Body);
  EXPECT_EQ(top, "<tr><td colspan=\"2\" class=\"section\">Anwendungen</td></tr>\n"
                 "<tr><td colspan=\"2\" class=\"label\">1 - Wareneingang</td></tr>\n"
                 "<tr><td colspan=\"2\" class=\"label\">2 - Kommissionierung</td></tr>\n"
                 "<tr><td colspan=\"2\" class=\"label\">3 - Umlagerung</td></tr>\n"
                 "<tr><td colspan=\"2\" class=\"label\">4 - Inventur</td></tr>\n"
                 "<tr><td colspan=\"2\" class=\"label\">5 - Schicht beenden</td></tr>\n"
                 "<tr><td colspan=\"2\" class=\"label\">0 - Abmelden</td></tr>\n"
                 "<tr><td style=\"width:50%\" class=\"input name\">Auswahl</td><td "
                 "style=\"width:50%\" class=\"input value\"><input name=\"input\" id=\"input\" "
                 "type=\"text\" inputmode=\"numeric\" size=\"9\" value=\"\" autocomplete=\"off\" "
                 "autocapitalize=\"off\" autocorrect=\"off\" spellcheck=\"off\" /></td></tr>\n");
  const HttpAnswer group = fTerminal.Get("/Lager/?groupcode=INVENTUR");
  EXPECT_THAT(group.Body, HasSubstr("<title>Lager</title>"));
  EXPECT_THAT(Rows(group.Body), HasSubstr("class=\"section\">Inventur<"));
  EXPECT_THAT(Rows(group.Body), HasSubstr("1 - Inventur z&auml;hlen"));
  EXPECT_THAT(Rows(group.Body), HasSubstr("0 - Zur&uuml;ck"));
}

TEST_F(Apps, LogoutClosesTheNavSessionAndKeepsTheCookie) {
  const std::string id = fTerminal.Cookie("/Lager/");
  EXPECT_THAT(fServer.SessionFileWith("Lager", "ID=" + id), HasSubstr("Username=LAGER"));
  const HttpAnswer logout = fTerminal.Post("/Lager/", "input=0");
  EXPECT_EQ(logout.Header("location"), "/Lager/");
  EXPECT_EQ(fTerminal.Cookie("/Lager/"), id);
  // Logged out, the session holds nothing worth keeping: the file drops it with its password.
  const std::string file = fServer.SessionFileWithout("Lager", id);
  EXPECT_EQ(file.find(id), std::string::npos);
  EXPECT_EQ(IniValue(file, "Common", "Count"), "0");
  // The kept cookie now belongs to a session without a login, so the same path shows the login
  // page instead of the list.
  EXPECT_THAT(fTerminal.Get("/Lager/").Body, HasSubstr("<title>Anmeldung</title>"));
}

TEST_F(Apps, StepsWithEveryControlKind) {
  // The Get opens the app with its first screen, and each post to it answers the screen that came
  // back before, so the order of these requests cannot be changed.
  const HttpAnswer start = fTerminal.Get("/Lager/WE/");
  EXPECT_THAT(start.Body, HasSubstr("<title>Lager - WE</title>"));
  EXPECT_EQ(start.Header("cache-control"), "no-cache");
  EXPECT_EQ(Rows(start.Body),
            "<tr><td colspan=\"2\" class=\"section title\">Wareneingang</td></tr>\n"
            "<tr><td class=\"label name\">Lager</td><td class=\"label value\"><strong>HAUPT"
            "</strong></td></tr>\n"
            "<tr><td style=\"width:50%\" class=\"input name\">Bestellnr.</td><td "
            "style=\"width:50%\" class=\"input value\"><input name=\"beleg\" id=\"beleg\" "
            "type=\"text\" size=\"9\" value=\"\" autocomplete=\"off\" autocapitalize=\"off\" "
            "autocorrect=\"off\" spellcheck=\"off\" /></td></tr>\n"
            "<tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" "
            "name=\"ok\">Weiter</button></td></tr>\n");
  EXPECT_EQ(FocusOf(start.Body), "beleg");
  EXPECT_THAT(start.Body, HasSubstr("<source src=\"/t/")); // the spoken prompt

  const HttpAnswer position = fTerminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  const std::string rows = Rows(position.Body);
  EXPECT_THAT(rows, HasSubstr("class=\"section\">Bestellung B-1001<"));
  // inputmode is a hint for the on-screen keyboard: decimal offers a separator for the quantity,
  // while numeric asks for digits for the date.
  EXPECT_THAT(rows, HasSubstr("name=\"menge\" id=\"menge\" type=\"text\" inputmode=\"decimal\""));
  EXPECT_THAT(
      rows,
      HasSubstr("name=\"lieferdatum\" id=\"lieferdatum\" type=\"text\" inputmode=\"numeric\""));
  // The button's value stands in brackets behind its name, so rest[12] is the button "rest" with
  // the value 12.
  EXPECT_THAT(rows, HasSubstr("name=\"rest[12]\">Restmenge 12 &uuml;bernehmen<"));
  EXPECT_THAT(rows, HasSubstr("class=\"button secondary\""));
  EXPECT_EQ(FocusOf(position.Body), "menge");

  const HttpAnswer warning = fTerminal.Post("/Lager/WE/", "menge=viele&buchen=");
  EXPECT_THAT(Rows(warning.Body), HasSubstr("<div class=\"warning\">Bitte eine g&uuml;ltige Menge "
                                            "eingeben.</div>"));
  EXPECT_THAT(warning.Body, HasSubstr("/r/msg-warning.wav"));

  const HttpAnswer message = fTerminal.Get("/Lager/KOMM/");
  EXPECT_THAT(Rows(message.Body), HasSubstr("<div class=\"info\">2 Kommissionierauftr&auml;ge "
                                            "offen.</div>"));
  EXPECT_THAT(Rows(message.Body), HasSubstr("name=\"naechster[K-2001]\">"));
  // A button with a value arrives as name=value (the front end's rewrite of name[value]=).
  const HttpAnswer picked = fTerminal.Post("/Lager/KOMM/", "naechster%5BK-2001%5D=");
  EXPECT_THAT(Rows(picked.Body), HasSubstr("class=\"section\">Auftrag K-2001<")) << picked.Body;
  const HttpAnswer password = fTerminal.Get("/Lager/NACHZAEHL/");
  EXPECT_THAT(Rows(password.Body), HasSubstr("name=\"pin\" id=\"pin\" type=\"password\""));
  EXPECT_THAT(Rows(password.Body), HasSubstr("<div class=\"warning\">"));
}

TEST_F(Apps, LeavingAnApp) {
  fTerminal.Get("/Lager/SCHICHT/");
  // Here the app's own button "ja" ends it; below, the terminal asks to leave in the middle of a
  // step. Both lead to the app list.
  const HttpAnswer ended = fTerminal.Post("/Lager/SCHICHT/", "ja=");
  EXPECT_EQ(ended.Status, 302);
  EXPECT_EQ(ended.Header("location"), "/Lager/");

  fTerminal.Get("/Lager/WE/");
  // The empty field is sent along, as a browser does with the fields of a form, and does not get
  // in the way of leaving.
  const HttpAnswer left = fTerminal.Post("/Lager/WE/", "beleg=&system-show-apps=");
  EXPECT_EQ(left.Header("location"), "/Lager/");
  // The name alone, without "=", is no request to leave.
  EXPECT_EQ(fTerminal.Get("/Lager/WE/?system-show-apps").Status, 200);
}

// NAV ends an app with a screen of one action named exactly "system-show-apps".
TEST(AppEnd, OnlyASingleExactlyNamedActionEndsTheApp) {
  NavSim nav({"--scenario", std::string(QUILLET_TEST_DIR) + "/leave_scenario.json"});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  const struct {
    std::string App;
    bool Ends;
  } cases[] = {{"ENDE", true}, {"GROSS", false}, {"ZWEI", false}};
  for (const auto& c : cases) {
    // The first Get of an app already decides: a screen that ends the app is not shown but turned
    // into a redirect to the list, while the other two come back as pages with the app's title.
    const HttpAnswer answer = terminal.Get("/Lager/" + c.App + "/");
    if (c.Ends) {
      EXPECT_EQ(answer.Status, 302) << c.App;
      EXPECT_EQ(answer.Header("location"), "/Lager/") << c.App;
    } else {
      EXPECT_EQ(answer.Status, 200) << c.App;
      EXPECT_THAT(answer.Body, HasSubstr("<title>Lager - " + c.App + "</title>")) << c.App;
    }
  }
}

TEST_F(Apps, ErrorPageWhenNavFails) {
  fTerminal.Get("/Lager/WE/");
  // The simulator has no order B-9999. The text of its fault becomes the error row, and the page
  // is still answered with status 200, as a normal screen is.
  const HttpAnswer fault = fTerminal.Post("/Lager/WE/", "beleg=B-9999&ok=");
  EXPECT_EQ(fault.Status, 200);
  EXPECT_EQ(Rows(fault.Body),
            "<tr><td colspan=\"2\" class=\"msg\"><div class=\"error\">Die Einkaufsbestellung "
            "B-9999 ist nicht vorhanden.</div></td></tr>\n"
            "<tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" "
            "name=\"back\">Zur&uuml;ck</button></td></tr>\n"
            "<tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" "
            "name=\"system-show-apps\">Anwendung beenden</button></td></tr>\n");
  EXPECT_EQ(FocusOf(fault.Body), "back");
  EXPECT_EQ(fault.Header("cache-control"), "no-cache");
  // "Zurück" goes to NAV as a variable; "Anwendung beenden" leaves the app.
  EXPECT_EQ(fTerminal.Post("/Lager/WE/", "back=").Status, 200);
  EXPECT_EQ(fTerminal.Post("/Lager/WE/", "system-show-apps=").Header("location"), "/Lager/");

  const HttpAnswer unknownApp = fTerminal.Get("/Lager/GIBTSNICHT/");
  EXPECT_THAT(unknownApp.Body, HasSubstr("Die Anwendung GIBTSNICHT ist nicht vorhanden."));

  // Stopped only now, as the requests above need NAV. The app list is in the loop too because it
  // also depends on NAV: without it, /Lager/ shows the error page as well.
  fNav.Stop();
  for (const std::string path : {"/Lager/", "/Lager/WE/"}) {
    const HttpAnswer down = fTerminal.Get(path);
    EXPECT_EQ(down.Status, 200) << path;
    EXPECT_THAT(down.Body, HasSubstr("<div class=\"error\">")) << path;
    EXPECT_THAT(down.Body, HasSubstr("name=\"system-show-apps\">Anwendung beenden<")) << path;
  }
}

TEST_F(Apps, JumpsToOtherEnvironments) {
  const HttpAnswer plain = fTerminal.Post("/Lager/WE/", "system-env-redirect=Versand");
  EXPECT_EQ(plain.Header("location"), "/Versand/");
  EXPECT_THAT(fTerminal.Get("/Versand/").Body, HasSubstr("<title>Anmeldung</title>"));

  const std::string id = fTerminal.Cookie("/Lager/");
  const HttpAnswer share = fTerminal.Post("/Lager/WE/", "system-env-redirect-share-login=Versand");
  // The URL carries a one-time token, never the session's identifier.
  const std::string jump = share.Header("location");
  EXPECT_THAT(jump, testing::StartsWith("/Versand/?shareLoginEnv=Lager&shareLoginSession="));
  EXPECT_EQ(jump.find(id), std::string::npos) << jump;
  // Fetching the jump URL gives the terminal a session in Versand; the redirect to after-login
  // then leads to the app list without a login form.
  const HttpAnswer takeover = fTerminal.Get(jump);
  EXPECT_THAT(takeover.Header("location"), testing::StartsWith("/Versand/?after-login"));
  const HttpAnswer list = fTerminal.Get(takeover.Header("location"));
  EXPECT_THAT(Rows(list.Body), HasSubstr("1 - Wareneingang"));
  // Used once: the same URL on another terminal leads to the login page.
  Terminal other(fServer);
  // A refused takeover redirects to after-login as well, so only the page behind it tells whether
  // the login was taken over.
  EXPECT_EQ(other.Get(jump).Header("location"), "/Versand/?after-login");
  EXPECT_THAT(other.Get("/Versand/?after-login").Body, HasSubstr("<title>Anmeldung</title>"));
  const std::string versand = fServer.SessionFileWith("Versand", "Username=LAGER");
  const std::string lager = fServer.SessionFileWith("Lager", "ID=" + id);
  EXPECT_EQ(IniValue(versand, "Session0", "Username"), "LAGER");
  EXPECT_EQ(IniValue(versand, "Session0", "Password"), IniValue(lager, "Session0", "Password"));
  EXPECT_NE(IniValue(versand, "Session0", "ID"), id); // a NAV session of its own
  EXPECT_EQ(IniValue(lager, "Session0", "ID"), id);   // the other session is unchanged

  // Redirect values cannot leave the server or break the header.
  const HttpAnswer odd = fTerminal.Post("/Lager/WE/", "system-env-redirect=%2Fevil.example");
  // The value decodes to a name with a leading slash. Put into the path as it is, it would make
  // the location begin with two slashes, which a browser reads as another host; encoded again as
  // %2F, the slash stays inside one path segment of this server.
  EXPECT_EQ(odd.Header("location"), "/%2Fevil.example/");
}

// Every refusal ends at the login page, but not in the same way: an unknown environment shows it
// at once, a value that is no valid token only after a redirect.
TEST_F(Apps, TakeoverRefusals) {
  const std::string id = fTerminal.Cookie("/Lager/");
  Terminal other(fServer);
  // An environment that does not exist: the login page, no redirect.
  const HttpAnswer unknownEnv =
      other.Get("/Versand/?shareLoginEnv=Nirgends&shareLoginSession=" + id);
  EXPECT_EQ(unknownEnv.Status, 200);
  EXPECT_THAT(unknownEnv.Body, HasSubstr("<title>Anmeldung</title>"));
  // An unknown token, the identifier of a session that is not logged in, or of one that is (a
  // session identifier is no token): via after-login to the login page.
  Terminal loggedOut(fServer);
  // This Get gives the terminal a session and a cookie without a login, which the loop below tries
  // as its second value.
  loggedOut.Get("/Lager/");
  for (const std::string& session : {std::string("{UNBEKANNT}"), loggedOut.Cookie("/Lager/"), id}) {
    const HttpAnswer refused =
        other.Get("/Versand/?shareLoginEnv=Lager&shareLoginSession=" + session);
    EXPECT_EQ(refused.Header("location"), "/Versand/?after-login") << session;
    EXPECT_THAT(other.Get("/Versand/?after-login").Body, HasSubstr("<title>Anmeldung</title>"));
  }
}

// The same prompt with the same voice is one file, written once and then reused.
TEST_F(Apps, ASpokenPromptIsWrittenOnceAndReused) {
  // Cuts the audio path out of the page: the first 13 characters found lead up to the path, and
  // the 39 after them are "/t/" (3) and the file name (36).
  const auto spoken = [](const std::string& aPage) {
    const auto at = aPage.find("<source src=\"/t/");
    EXPECT_NE(at, std::string::npos) << aPage;
    return at == std::string::npos ? std::string() : aPage.substr(at + 13, 3 + 36);
  };
  const std::string first = spoken(fTerminal.Get("/Lager/WE/").Body);
  // Ends the test when no path was found: on an empty string, substr(3) below would throw.
  ASSERT_EQ(first.size(), 39u);
  const auto file = fServer.TempPath() / first.substr(3);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  EXPECT_EQ(spoken(fTerminal.Get("/Lager/WE/").Body), first);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The inode number stays the same as long as the file is not replaced by a new one, even one of
  // the same name.
  EXPECT_EQ(after.st_ino, before.st_ino); // not written again
  const HttpAnswer wav = fTerminal.Get(first);
  EXPECT_EQ(wav.Status, 200);
  EXPECT_EQ(wav.Body.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.Header("cache-control"), "private, max-age=86400");
}

TEST_F(Apps, LogoAndStyleSheetFiles) {
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the first request.
    std::ofstream(fServer.DataPath() / "logo-firma.png", std::ios::binary) << "PNGDATA";
    std::ofstream(fServer.DataPath() / "css-extra.css", std::ios::binary) << "body{}";
  }
  Terminal fresh(fServer); // before any login
  const HttpAnswer logo = fresh.Get("/Lager/logo-firma.png");
  EXPECT_EQ(logo.Status, 200);
  EXPECT_EQ(logo.Body, "PNGDATA");
  EXPECT_EQ(fresh.Get("/Lager/css-extra.css").Body, "body{}");
  // A relative link on an app page resolves below the app's path, so the same file is served there
  // too.
  EXPECT_EQ(fresh.Get("/Lager/WE/logo-firma.png").Body, "PNGDATA");
  EXPECT_EQ(fresh.Get("/Lager/logo-fehlt.png").Status, 404);
  EXPECT_EQ(fresh.Get("/Lager/logo-..").Status, 404);
  EXPECT_EQ(fresh.Get("/Lager/logo-.hidden.png").Status, 404);
  // The configuration beside them is no logo.
  const HttpAnswer config = fresh.Get("/Lager/quillet.ini");
  EXPECT_THAT(config.Body, Not(HasSubstr("NAVWebserviceURI")));
  // %2E%2E%2F is "../" in encoded form, so the decoded name would step back from "logo-.." to the
  // configuration. The content of the answer is checked, not its status.
  EXPECT_THAT(fresh.Get("/Lager/logo-%2E%2E%2Fquillet.ini").Body, Not(HasSubstr("NAVWebservice")));
}

TEST(Persistence, SessionsSurviveARestart) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  const std::string id = terminal.Cookie("/Lager/");
  // Stop saves the sessions and Start uses the same folders again, so the terminal's old cookie
  // still fits. The simulator keeps running meanwhile.
  server.Stop();
  server.Start();
  const HttpAnswer list = terminal.Get("/Lager/");
  EXPECT_THAT(Rows(list.Body), HasSubstr("1 - Wareneingang")) << list.Body;
  EXPECT_EQ(terminal.Cookie("/Lager/"), id);
}

TEST(Persistence, SessionsExpireADayAfterTheLogin) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  const std::string id = terminal.Cookie("/Lager/");
  server.Stop();
  // The login happened a day and a minute ago.
  std::string file = server.SessionFile("Lager");
  // The file is changed between Stop and Start: Stop saves the sessions, so an earlier edit could
  // be overwritten, and the server picks up the changed time when it starts.
  const std::string created = IniValue(file, "Session0", "CreatedAt");
  file.replace(file.find(created), created.size(), "2020-01-01 10:00:00");
  std::ofstream(server.TempPath() / "Sessions-Lager.ini", std::ios::binary) << file;
  server.Start();

  // Until another terminal's first request sweeps, the old session still works.
  EXPECT_THAT(Rows(terminal.Get("/Lager/").Body), HasSubstr("1 - Wareneingang"));
  Terminal other(server);
  // A terminal without a cookie makes the server create a session, and that is when it drops the
  // expired ones. Without this request the next Get would still show the app list.
  other.Get("/Lager/");
  const HttpAnswer expired = terminal.Get("/Lager/");
  EXPECT_THAT(expired.Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_NE(terminal.Cookie("/Lager/"), id);
  EXPECT_EQ(server.SessionFileWithout("Lager", id).find(id), std::string::npos);
}

} // namespace
} // namespace quillet::app::test
