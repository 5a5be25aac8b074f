#include "app_fixture.h"

#include "support/count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kCrossSite = "Sec-Fetch-Site: cross-site";

// How often the simulator served aOperation, to any user.
int Calls(const NavSim& aNav, const std::string& aOperation) {
  return quillet::test::Count(aNav.Log(), "navsim: " + aOperation + " user=");
}

class CrossSite : public ::testing::Test {
protected:
  NavSim fNav;
  Quillet fServer{fNav.BaseURL()};
  Terminal fTerminal{fServer};
};

// Another site's page that posts a login form to the server, in the terminal's browser: the
// browser stores the answer's cookie, and every scan after it would go to NAV as that user.
TEST_F(CrossSite, LoginPostedByAnotherSiteIsRefused) {
  const std::string ownSession = fTerminal.Cookie("/Lager/");
  const HttpAnswer refused =
      fTerminal.Post("/Lager/", "user=STAPLER&password=stapler&login=", {kCrossSite});
  EXPECT_EQ(refused.Status, 403);
  EXPECT_EQ(refused.Header("set-cookie"), "");
  EXPECT_THAT(refused.Body, HasSubstr("Diese Anfrage kam von einer anderen Website"));
  EXPECT_EQ(Calls(fNav, "SessionInit"), 0) << fNav.Log();
  EXPECT_EQ(fTerminal.Cookie("/Lager/"), ownSession);
}

// Another site's link or form that carries values into a logged-in terminal's pages: neither
// the app list's choice nor a screen's input reaches NAV. The same requests from the server's
// own pages, a typed address (none) or a browser that does not tell work as ever; a plain link
// from another site shows the current page.
TEST_F(CrossSite, ValuesFromAnotherSiteNeverReachNav) {
  fTerminal.LogIn("Lager", "LAGER", "lager");
  const HttpAnswer screen = fTerminal.Get("/Lager/WE/");
  ASSERT_THAT(screen.Body, HasSubstr("Bestellnr."));
  const std::string token = "&system-page-token=" + TokenOf(screen.Body);
  const int before = Calls(fNav, "AppRequest");

  const HttpAnswer choice = fTerminal.Get("/Lager/?input=2", {kCrossSite});
  EXPECT_EQ(choice.Status, 403);
  const HttpAnswer linked = fTerminal.Get("/Lager/WE/?beleg=B-1001&ok=", {kCrossSite});
  EXPECT_EQ(linked.Status, 403);
  const HttpAnswer posted = fTerminal.Post("/Lager/WE/", "beleg=B-1001&ok=" + token, {kCrossSite});
  EXPECT_EQ(posted.Status, 403);
  EXPECT_THAT(posted.Body, Not(HasSubstr("Bestellung B-1001")));
  EXPECT_EQ(Calls(fNav, "AppRequest"), before) << fNav.Log();

  const HttpAnswer link = fTerminal.Get("/Lager/WE/", {kCrossSite});
  EXPECT_EQ(link.Status, 200);
  EXPECT_THAT(link.Body, HasSubstr("Bestellnr."));

  const std::vector<std::vector<std::string>> allowed{
      {"Sec-Fetch-Site: same-origin"}, {"Sec-Fetch-Site: same-site"}, {"Sec-Fetch-Site: none"}, {}};
  HttpAnswer current = link;
  for (const auto& headers : allowed) {
    SCOPED_TRACE(headers.empty() ? "no header" : headers.front());
    const HttpAnswer order = fTerminal.Post(
        "/Lager/WE/", "beleg=B-1001&ok=&system-page-token=" + TokenOf(current.Body), headers);
    ASSERT_EQ(order.Status, 200);
    EXPECT_THAT(Rows(order.Body), HasSubstr("Bestellung B-1001"));
    current = fTerminal.Post("/Lager/WE/", "back=&system-page-token=" + TokenOf(order.Body));
    ASSERT_THAT(Rows(current.Body), HasSubstr("Bestellnr."));
  }
  EXPECT_EQ(Calls(fNav, "AppRequest"), before + 2 * static_cast<int>(allowed.size()));
}

} // namespace
} // namespace quillet::app::test
