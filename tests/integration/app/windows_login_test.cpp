// Terminals log in to NAV servers as companies run them: Windows authentication over HTTP and
// HTTPS, with kept connections on and off, and a Kerberos-only server that cannot take the
// entered credentials.
#include "app_fixture.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::app::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Each case starts its own simulator and server, so no login or kept connection carries over from
// one mode to the next. The terminal is refused once, then logs in and opens a step over the same
// setup.
TEST(WindowsLogin, LogInAndRunAStepInEveryAuthenticationMode) {
  // Created once outside the loop: the same CA and server certificate serve every HTTPS case.
  const quillet::test::TestCertificates certificates;
  const std::vector<std::string> tls{"--tls-cert", certificates.ServerCertificate().string(),
                                     "--tls-key", certificates.ServerKey().string()};
  struct TCase {
    const char* Mode;
    bool Https;
    const char* KeepAlive;
  } cases[] = {{"negotiate-ntlm", false, "1"}, {"ntlm", false, "0"},
               {"negotiate", false, "1"},      {"basic", false, "0"},
               {"negotiate-ntlm", true, "1"},  {"basic", true, "1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + (c.Https ? " https" : " http") + " keep-alive " +
                 c.KeepAlive);
    std::vector<std::string> arguments{"--auth", c.Mode};
    if (c.Https)
      arguments.insert(arguments.end(), tls.begin(), tls.end());
    NavSim nav(arguments);
    // The two settings travel in one string, split by a newline. The CA file is set for the plain
    // HTTP cases too, which must work regardless of it.
    Quillet server(nav.BaseURL(), "NAVKeepAlive=" + std::string(c.KeepAlive) +
                                      "\nNAVCAFile=" + certificates.CaFile().string());
    Terminal terminal(server);

    terminal.Get("/Lager/");
    // The wrong password comes first, so the login after it also shows that a refusal does not
    // block the terminal.
    const HttpAnswer wrong = terminal.Post("/Lager/", "user=LAGER&password=falsch&login=");
    EXPECT_THAT(wrong.Body, HasSubstr("Anmeldedaten fehlerhaft."));

    const HttpAnswer apps = terminal.LogIn("Lager", "LAGER", "lager");
    EXPECT_THAT(Rows(apps.Body), HasSubstr("1 - Wareneingang"));
    const HttpAnswer app = terminal.Follow(terminal.Get("/Lager/WE/"));
    EXPECT_EQ(app.Status, 200);
    // An error can arrive on a page with status 200, so the body is searched for the error box as
    // well.
    EXPECT_THAT(app.Body, Not(HasSubstr("class=\"error\""))) << app.Body;
  }
}

// The credentials posted here are the ones that work in the other modes, so blaming them would
// mislead the user. The terminal stays on the login page and reads there that the server takes
// only Kerberos.
TEST(WindowsLogin, AKerberosOnlyServerIsNamedNotTheCredentials) {
  NavSim nav({"--auth", "kerberos"});
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.Get("/Lager/");
  const HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  EXPECT_EQ(page.Status, 200);
  EXPECT_THAT(Rows(page.Body), HasSubstr("nur Kerberos"));
  EXPECT_THAT(page.Body, Not(HasSubstr("Anmeldedaten fehlerhaft.")));
  EXPECT_THAT(page.Body, HasSubstr("<title>Anmeldung</title>"));
}

} // namespace
} // namespace quillet::app::test
