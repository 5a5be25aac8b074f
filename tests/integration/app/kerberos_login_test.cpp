// Terminals log in with Kerberos: the real quillet, the simulator as a Kerberos service with a
// keytab, and a real MIT KDC of a throw-away realm on loopback.
#include "app_fixture.h"
#include "support/kerberos_realm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace quillet::app::test
