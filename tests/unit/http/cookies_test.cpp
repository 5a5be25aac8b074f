/*
 * Checks both directions of cookie handling: splitting a request's Cookie header into name and
 * value pairs, and composing a Set-Cookie value from a cookie's fields.
 */
#include "http/cookies.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillet::http {
namespace {

TEST(Cookies, ParseHeader) {
  TCookies cookies;
  ParseCookieHeader("session=0A1B; theme = dark ;flag; quoted=\"x y\"; =novalue;last=", cookies);
  // Six pieces give five cookies, since "=novalue" has no name; "flag" without "=" counts, with an
  // empty value.
  ASSERT_EQ(cookies.Items().size(), 5u);
  EXPECT_EQ(cookies.GetCookieByName("SESSION")->Value, "0A1B");
  EXPECT_EQ(cookies.GetCookieByName("theme")->Value, "dark");
  EXPECT_EQ(cookies.GetCookieByName("flag")->Value, "");
  EXPECT_EQ(cookies.GetCookieByName("quoted")->Value, "x y");
  EXPECT_EQ(cookies.GetCookieByName("last")->Value, "");
  EXPECT_EQ(cookies.GetCookieByName("nothing"), nullptr);
}

TEST(Cookies, FirstOfTheSameNameWins) {
  TCookies cookies;
  ParseCookieHeader("session=new; Session=old", cookies);
  EXPECT_EQ(cookies.GetCookieByName("session")->Value, "new");
}

TEST(Cookies, SetCookieValue) {
  EXPECT_EQ(SetCookieValue({"session", "ABC", "/LAGER/", true}),
            "session=ABC; Path=/LAGER/; HttpOnly");
  // An empty path and flags left false add no attribute; an empty value still keeps its "=".
  EXPECT_EQ(SetCookieValue({"a", "1", "", false}), "a=1");
  EXPECT_EQ(SetCookieValue({"a", "", "/", false}), "a=; Path=/");
  EXPECT_EQ(SetCookieValue({"session", "ABC", "/LAGER/", true, true, "Lax"}),
            "session=ABC; Path=/LAGER/; HttpOnly; Secure; SameSite=Lax");
}

TEST(Cookies, UnsendableCookiesAreRefused) {
  // A separator or line break inside a field would add an attribute or a header of its own, and
  // "a=b" as a name would be read back as the cookie "a".
  const TCookie cases[] = {
      {"", "x", "", false},
      {"a=b", "x", "", false},
      {"a", "x;Domain=evil", "", false},
      {"a", "x\r\nSet-Cookie: y=1", "", false},
      {"a", "x", "/p;Secure", false},
      {"a", "x", "/", false, false, "Lax; Domain=evil"},
  };
  for (const TCookie& cookie : cases)
    EXPECT_THROW(SetCookieValue(cookie), std::runtime_error) << cookie.Name << "=" << cookie.Value;
}

} // namespace
} // namespace quillet::http
