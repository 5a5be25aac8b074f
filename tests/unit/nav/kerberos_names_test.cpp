/*
 * Compares principal and realm strings built from typed names, a realm and a web service address
 * with tables of expected text. An empty result means that no principal or realm could be formed.
 */
#include "nav/kerberos_names.h"

#include <gtest/gtest.h>

namespace quillet::nav {
namespace {

TEST(KerberosNames, TypedUserNamesBecomeOnePrincipalOfTheRealm) {
  struct TCase {
    const char* Typed;
    const char* Realm;
    const char* Principal;
  } cases[] = {
      {"anna", "FIRMA.LOCAL", "anna@FIRMA.LOCAL"},
      {"FIRMA\\anna", "FIRMA.LOCAL", "anna@FIRMA.LOCAL"},
      {"anna@firma.local", "", "anna@FIRMA.LOCAL"},
      {"anna@andere.local", "FIRMA.LOCAL", "anna@ANDERE.LOCAL"},
      {"anna", "", ""},         // no realm known
      {"FIRMA\\anna", "", ""},  // a NetBIOS domain is no realm
      {"@firma.local", "", ""}, // no user
      // A typed name is one user, never a service or another realm's principal.
      {"krbtgt/FIRMA.LOCAL", "FIRMA.LOCAL", "krbtgt\\/FIRMA.LOCAL@FIRMA.LOCAL"},
      {"a\\b/c", "R", "b\\/c@R"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(KerberosClientPrincipal(c.Typed, c.Realm), c.Principal) << c.Typed;
}

// A backslash robs "@" of its meaning: in a\@b@R the realm starts after the second sign.
TEST(KerberosNames, TheRealmOfAPrincipalSkipsEscapedSigns) {
  EXPECT_EQ(KerberosRealmOf("anna@FIRMA.LOCAL"), "FIRMA.LOCAL");
  EXPECT_EQ(KerberosRealmOf("a\\@b@R"), "R");
  EXPECT_EQ(KerberosRealmOf("HTTP/nav"), "");
}

// The host loses port, path, brackets and capitals. A setting replaces it and gets the realm
// appended when it names none.
TEST(KerberosNames, NavsServicePrincipalIsTheHostAsWritten) {
  struct TCase {
    const char* Setting;
    const char* URL;
    const char* Principal;
  } cases[] = {
      {"", "http://nav.firma.local:7047/DynamicsNAV/WS/", "HTTP/nav.firma.local@FIRMA.LOCAL"},
      {"", "https://NAV.firma.local/WS/", "HTTP/nav.firma.local@FIRMA.LOCAL"},
      {"", "http://[fd00::7]:7047/WS/", "HTTP/fd00::7@FIRMA.LOCAL"},
      {"HTTP/nav-alias.firma.local", "http://nav/WS/", "HTTP/nav-alias.firma.local@FIRMA.LOCAL"},
      {"HTTP/nav@ANDERE.LOCAL", "http://nav/WS/", "HTTP/nav@ANDERE.LOCAL"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(KerberosServicePrincipal(c.Setting, c.URL, "FIRMA.LOCAL"), c.Principal) << c.URL;
}

} // namespace
} // namespace quillet::nav
