// A value XML cannot carry (a NUL from a scanner, say) is refused with a message on the page and
// never reaches NAV, instead of being cut short silently.
#include "app_fixture.h"
#include "support/count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillet::app::test {
namespace {

using testing::HasSubstr;

using quillet::test::Count;

TEST(XmlValues, ANulInAFormValueIsRefusedAndNotSent) {
  NavSim nav;
  Quillet server(nav.BaseURL());
  Terminal terminal(server);
  terminal.LogIn("Lager", "LAGER", "lager");
  terminal.Follow(terminal.Get("/Lager/WE/"));
  const int before = Count(nav.Log(), "AppRequest user=LAGER");

  const HttpAnswer refused = terminal.Post("/Lager/WE/", "beleg=B-10%0001&ok=");
  EXPECT_EQ(refused.Status, 200);
  EXPECT_THAT(refused.Body, HasSubstr("Die Eingabe im Feld &quot;beleg&quot; enth"));
  EXPECT_THAT(refused.Body, HasSubstr("0x00"));
  EXPECT_EQ(Count(nav.Log(), "AppRequest user=LAGER"), before) << nav.Log();

  // The terminal goes on: the same field without the NUL is sent.
  const HttpAnswer accepted = terminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  EXPECT_EQ(accepted.Status, 200);
  EXPECT_EQ(Count(nav.Log(), "AppRequest user=LAGER"), before + 1) << nav.Log();
}

} // namespace
} // namespace quillet::app::test
