// Terminals log in with Kerberos: the real quillet, the simulator as a Kerberos service with a
// keytab, and a real MIT KDC of a throw-away realm on loopback.
#include "app_fixture.h"
#include "support/faulty_relay.h"
#include "support/kerberos_realm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace quillet::app::test {
namespace {

using quillet::test::KerberosRealm;
using testing::HasSubstr;
using testing::Not;

class KerberosLogin : public testing::Test {
protected:
  KerberosLogin()
      // MIT's principal names are case-sensitive (a Windows domain's are not): the name as typed.
      : fRealm({{"LAGER", "im-bereich", {}}, {"HTTP/127.0.0.1", {}, {}}}),
        fKeytab(fRealm.Keytab({"HTTP/127.0.0.1"}).string()), fKdc(fRealm.StartKdc()) {}

  // Takes the KDC as a parameter so that a test can name one that does not answer. The mode is
  // "Auto" unless a test forces another.
  static std::string Settings(const std::string& aKDC, const std::string& aMode = "Auto") {
    return "NAVAuthentication=" + aMode + "\nKerberosRealm=" + KerberosRealm::kRealm +
           "\nKerberosKDC=" + aKDC;
  }

  KerberosRealm fRealm;
  std::string fKeytab;
  std::string fKdc;
};

TEST_F(KerberosLogin, ATerminalLogsInBooksAndLogsOut) {
  NavSim nav({"--auth", "negotiate", "--keytab", fKeytab});
  Quillet server(nav.BaseURL(), Settings(fKdc));
  Terminal terminal(server);

  terminal.Get("/Lager/");
  // The realm knows LAGER with the password "im-bereich", so "lager", which other tests log in
  // with, must fail here.
  const HttpAnswer wrong = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  EXPECT_THAT(wrong.Body, HasSubstr("Anmeldedaten fehlerhaft."));

  const HttpAnswer apps = terminal.LogIn("Lager", "LAGER", "im-bereich");
  EXPECT_THAT(Rows(apps.Body), HasSubstr("1 - Wareneingang"));
  terminal.Get("/Lager/WE/");
  const HttpAnswer position = terminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  EXPECT_THAT(Rows(position.Body), HasSubstr("class=\"section\">Bestellung B-1001<"));
  EXPECT_THAT(position.Body, Not(HasSubstr("class=\"error\"")));
  // The input 0 on the list of apps logs the terminal out. The SessionClose expected in the log
  // below depends on it.
  EXPECT_EQ(terminal.Post("/Lager/", "input=0").Header("location"), "/Lager/");

  const std::string log = nav.Log();
  // The simulator has to see the principal with its realm, not the bare name typed at the
  // terminal.
  EXPECT_THAT(log, HasSubstr("AppRequest user=LAGER@QUILLET.TEST"));
  EXPECT_THAT(log, HasSubstr("SessionClose user=LAGER@QUILLET.TEST"));
  EXPECT_THAT(log, Not(HasSubstr("(handshake)")));
}

TEST_F(KerberosLogin, TheLoginPageSaysWhatStandsInTheWay) {
  struct TCase {
    const char* Name;
    const char* NavAuth;
    std::string Settings;
    const char* Message;
  } cases[] = {
      {"KdcDown", "negotiate", Settings(KerberosRealm::NoKdc()),
       "Der Anmeldeserver ist nicht erreichbar"},
      {"KerberosForcedAgainstNtlmOnly", "ntlm", Settings(fKdc, "Kerberos"),
       "NAVAuthentication=Kerberos"},
  };
  // User and password are right in both cases, so the page must name the real obstacle and must
  // not blame the credentials.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NavSim nav({"--auth", c.NavAuth, "--keytab", fKeytab});
    Quillet server(nav.BaseURL(), c.Settings);
    Terminal terminal(server);
    terminal.Get("/Lager/");
    const HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=im-bereich&login=");
    EXPECT_THAT(Rows(page.Body), HasSubstr(c.Message));
    EXPECT_THAT(page.Body, Not(HasSubstr("Anmeldedaten fehlerhaft.")));
    EXPECT_THAT(page.Body, HasSubstr("<title>Anmeldung</title>"));
    // KDC and NAV both run on this address, so neither may show through in the message.
    EXPECT_THAT(page.Body, Not(HasSubstr("127.0.0.1")));
  }
}

// NAV's answer comes back with a token that does not show it to be NAV's (a mangling proxy, or a
// server without NAV's keys). A step may still have been booked by NAV: the terminal says that
// it does not know, and why. A login books nothing: it says that Kerberos stands in the way.
TEST_F(KerberosLogin, AnAnswerKerberosCannotConfirmIsNamedAndAStepIsNeverToBeRetried) {
  NavSim nav({"--auth", "negotiate", "--keytab", fKeytab});
  quillet::test::FaultyRelay relay(nav.Port());
  std::string url = nav.BaseURL();
  const std::string port = ":" + std::to_string(nav.Port());
  url.replace(url.find(port), port.size(), ":" + std::to_string(relay.Port()));
  Quillet server(url, Settings(fKdc));
  constexpr const char* kKerberos = "nicht als die des NAV-Dienstes best&auml;tigen (Kerberos)";
  constexpr const char* kUnknown =
      "Ob NAV sie ausgef&uuml;hrt hat, ist unbekannt; bitte das Ergebnis pr&uuml;fen.";

  Terminal login(server);
  login.Get("/Lager/");
  relay.Arm(quillet::test::FaultyRelay::frBadToken, "SessionInit");
  const HttpAnswer refused = login.Post("/Lager/", "user=LAGER&password=im-bereich&login=");
  relay.AwaitSpoiledExchange(std::chrono::seconds(10));
  EXPECT_THAT(refused.Body, HasSubstr("<title>Anmeldung</title>"));
  EXPECT_THAT(Rows(refused.Body), HasSubstr(kKerberos));
  EXPECT_THAT(refused.Body, HasSubstr("Administrator"));
  EXPECT_THAT(refused.Body, Not(HasSubstr("unbekannt")));
  EXPECT_THAT(refused.Body, Not(HasSubstr("Anmeldedaten fehlerhaft.")));
  EXPECT_THAT(nav.Log(), HasSubstr("SessionInit user=LAGER@QUILLET.TEST"));

  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "im-bereich");
  terminal.Get("/Lager/WE/");
  terminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  relay.Arm(quillet::test::FaultyRelay::frBadToken, "AppRequest");
  const HttpAnswer page = terminal.Post("/Lager/WE/", "rest=12");
  relay.AwaitSpoiledExchange(std::chrono::seconds(10));
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(page.Body, HasSubstr(kKerberos));
  EXPECT_THAT(page.Body, HasSubstr(kUnknown));
  EXPECT_THAT(page.Body, Not(HasSubstr("erneut versuchen")));
  EXPECT_THAT(page.Body, Not(HasSubstr("gebucht.</div>"))); // the untrusted answer is not shown
  // The simulator booked it: "Zurück" shows the booked screen.
  EXPECT_THAT(terminal.Post("/Lager/WE/", "back=").Body,
              HasSubstr("Wareneingang zu Bestellung B-1001 gebucht."));
}

} // namespace
} // namespace quillet::app::test
