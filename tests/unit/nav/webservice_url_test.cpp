/*
 * Pins the addresses that WebserviceURL builds from base, service name and company, and the
 * mapping of app type texts to enum values. Addresses are compared as exact text, including
 * slashes and unescaped spaces.
 */
#include "nav/dynamicsnav.h"
#include "nav/webservice_url.h"

#include <gtest/gtest.h>

namespace quillet::nav {
namespace {

struct TUrlCase {
  std::string Base;
  std::string Name;
  std::string Company;
  std::string NormalizedBase;
  std::string SystemService;
  std::string Handheld;
};

TEST(WebserviceURL, Templates) {
  const TUrlCase cases[] = {
      {"http://nav:7047/DynamicsNAV/WS", "Handheld", "CRONUS AG", "http://nav:7047/DynamicsNAV/WS/",
       "http://nav:7047/DynamicsNAV/WS/SystemService",
       "http://nav:7047/DynamicsNAV/WS/CRONUS AG/Codeunit/Handheld"},
      {"http://nav/WS/", "HH", "CRONUS%20AG", "http://nav/WS/", "http://nav/WS/SystemService",
       "http://nav/WS/CRONUS%20AG/Codeunit/HH"},
      {"", "HH", "C", "/", "/SystemService", "/C/Codeunit/HH"},
      // The first occurrence of each placeholder is replaced, in the order base, name, company,
      // and the values are not escaped.
      {"http://nav/%name%/", "N", "%name%", "http://nav/%name%/", "http://nav/N/SystemService",
       "http://nav/N/%name%/Codeunit/%name%"},
  };
  for (const TUrlCase& c : cases) {
    // WebserviceURL changes its base argument by adding a missing final slash, so each case works
    // on a copy; an empty base becomes "/".
    std::string base = c.Base;
    EXPECT_EQ(WebserviceURL(dnwsSystemService, base, c.Name, c.Company), c.SystemService);
    EXPECT_EQ(base, c.NormalizedBase);
    // The base is already normalized here and must not get a second slash. In the last case N
    // fills the %name% inside the base, so the one after Codeunit stays.
    EXPECT_EQ(WebserviceURL(dnwsHandheld, base, c.Name, c.Company), c.Handheld);
    EXPECT_EQ(base, c.NormalizedBase);
  }
}

// The match is exact: another case, a trailing space or an empty text falls back to dnatApp
// without an error.
TEST(WebserviceURL, AppTypeMapping) {
  EXPECT_EQ(StrToDynamicsNAVAppType("Application"), dnatApp);
  EXPECT_EQ(StrToDynamicsNAVAppType("Group"), dnatGroup);
  EXPECT_EQ(StrToDynamicsNAVAppType("group"), dnatApp);
  EXPECT_EQ(StrToDynamicsNAVAppType(""), dnatApp);
  EXPECT_EQ(StrToDynamicsNAVAppType("Group "), dnatApp);
}

} // namespace
} // namespace quillet::nav
