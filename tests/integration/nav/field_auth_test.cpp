// The NAV client against the simulator set up as NAV servers are run in companies: Windows
// authentication (the real NTLM handshake, alone, beside or inside Negotiate), a Kerberos-only
// server, HTTP Basic; over HTTP and over HTTPS with a company CA.
#include "nav/connections.h"
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "nav_fixture.h"
#include "support/count.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace quillet::nav {
namespace {

using test::TNavSim;
using testing::HasSubstr;

struct TAuthCase {
  const char* Name;
  const char* Mode;
  bool Https;
  bool Handshake; // the simulator's log shows an NTLM handshake
};

std::string Describe(const testing::TestParamInfo<TAuthCase>& aInfo) {
  return aInfo.param.Name;
}

using quillet::test::Count;

class Certificates {
public:
  static const quillet::test::TestCertificates& Get() {
    static const quillet::test::TestCertificates certificates;
    return certificates;
  }
};

// Letters beyond Latin-1 ("ŁUKASZ", "zażółć1"): Windows writes them in UTF-16 as well.
const std::string kPolishUser = "\xC5\x81UKASZ";
const std::string kPolishPassword = "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"
                                    "1";

std::vector<std::string> SimArguments(const std::string& aMode, bool aHttps) {
  std::vector<std::string> arguments{"--auth",
                                     aMode,
                                     "--user",
                                     "ANNA:geheim:1",
                                     "--user",
                                     "J\xC3\x96RG:Gr\xC3\xBC\xC3\x9F"
                                     "e!",
                                     "--user",
                                     kPolishUser + ":" + kPolishPassword};
  if (aHttps) {
    const auto& certificates = Certificates::Get();
    arguments.insert(arguments.end(), {"--tls-cert", certificates.ServerCertificate().string(),
                                       "--tls-key", certificates.ServerKey().string()});
  }
  return arguments;
}

class FieldAuth : public testing::TestWithParam<TAuthCase> {};

TEST_P(FieldAuth, LogInRunAStepAndRefuseWrongPasswords) {
  const TAuthCase& c = GetParam();
  TNavSim sim(SimArguments(c.Mode, c.Https));
  auto connections = std::make_shared<TNavConnections>(true);
  auto client = [&](const std::string& aUser, const std::string& aPassword) {
    TDynamicsNAV nav = sim.Client(aUser, aPassword);
    nav.SetConnections(connections);
    if (c.Https)
      nav.SetCAFile(Certificates::Get().CaFile().string());
    return nav;
  };

  TDynamicsNAV nav = client("ANNA", "geheim:1");
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  EXPECT_TRUE(nav.CheckLogin("anna", "geheim:1")); // NAV's user names ignore case
  EXPECT_FALSE(nav.CheckLogin("ANNA", "geheim"));
  EXPECT_FALSE(nav.CheckLogin("NIEMAND", "x"));
  // Umlauts in user name and password reach NAV as Windows writes them.
  EXPECT_TRUE(nav.CheckLogin("J\xC3\x96RG", "Gr\xC3\xBC\xC3\x9F"
                                            "e!"));
  EXPECT_TRUE(nav.CheckLogin(kPolishUser, kPolishPassword));
  EXPECT_TRUE(nav.CheckLogin("\xC5\x82ukasz", kPolishPassword)); // typed in lower case
  EXPECT_FALSE(nav.CheckLogin(kPolishUser, "zazolc1"));

  nav.SetSessionID(nav.SessionInit());
  EXPECT_EQ(nav.AppsGet("").Items.size(), 4u);
  TDynamicsNAVAppResult step = nav.AppRequest("ECHO", {{"menge", "12"}});
  ASSERT_GE(step.Controls().size(), 2u);
  EXPECT_EQ(step.Controls()[1]->Caption, "menge");
  nav.SessionClose();

  const std::string log = sim.Log();
  EXPECT_THAT(log, HasSubstr("AppRequest user=ANNA session=" + nav.SessionID() + " status=200"));
  EXPECT_EQ(Count(log, "(handshake)") > 0, c.Handshake) << log;
  // Every call went out authenticated: no call was refused for want of credentials after the
  // first probe of each endpoint (one per connection at most).
  EXPECT_LE(Count(log, "(challenge)"), Count(log, "connection ")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FieldAuth,
    testing::Values(TAuthCase{"NegotiateAndNtlm", "negotiate-ntlm", false, true},
                    TAuthCase{"NtlmAlone", "ntlm", false, true},
                    TAuthCase{"NtlmInsideNegotiate", "negotiate", false, true},
                    TAuthCase{"Basic", "basic", false, false},
                    TAuthCase{"NegotiateAndNtlmOverHttps", "negotiate-ntlm", true, true},
                    TAuthCase{"NtlmInsideNegotiateOverHttps", "negotiate", true, true},
                    TAuthCase{"BasicOverHttps", "basic", true, false}),
    Describe);

TEST(FieldAuthKerberos, AServerThatTakesOnlyKerberosGetsItsOwnMessage) {
  TNavSim sim(SimArguments("kerberos", false));
  TDynamicsNAV nav = sim.Client("ANNA", "geheim:1");
  try {
    nav.CheckLogin("ANNA", "geheim:1");
    FAIL() << "a Kerberos-only server counted as a login check";
  } catch (const TAuthSchemeError& error) {
    EXPECT_THAT(error.what(), HasSubstr("nur Kerberos"));
    EXPECT_THAT(error.what(), testing::Not(HasSubstr("127.0.0.1")));
  }
}

// The administrator changes the credential type of the NAV service while Quillet runs (Windows
// authentication to NavUserPassword, or back): the next calls follow the scheme NAV now asks
// for, a wrong password is still refused as such, and each call reaches NAV once.
TEST(FieldAuthChange, ASchemeNavTookUpWhileQuilletRanIsFollowed) {
  const struct {
    const char* Before;
    const char* After;
  } cases[] = {{"ntlm", "basic"},    {"negotiate-ntlm", "basic"}, {"negotiate", "basic"},
               {"basic", "ntlm"},    {"basic", "negotiate-ntlm"}, {"ntlm", "negotiate"},
               {"negotiate", "ntlm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Before) + " to " + c.After);
    auto connections = std::make_shared<TNavConnections>(true);
    auto before = std::make_unique<TNavSim>(SimArguments(c.Before, false));
    TDynamicsNAV nav = before->Client();
    nav.SetConnections(connections);
    ASSERT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
    nav.SessionInit();
    const std::string port = std::to_string(before->Port());
    before.reset();

    std::vector<std::string> arguments = SimArguments(c.After, false);
    arguments.insert(arguments.end(), {"--port", port});
    TNavSim after(arguments);
    try {
      EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
      EXPECT_FALSE(nav.CheckLogin("ANNA", "falsch"));
      nav.SessionInit();
    } catch (const TNavError& error) {
      ADD_FAILURE() << error.Detail();
    }
    EXPECT_EQ(Count(after.Log(), "SessionInit user=ANNA"), 1) << after.Log();
    EXPECT_EQ(Count(after.Log(), "SessionInit user=ANNA session={"), 1) << after.Log();
  }
  // NTLM switched off for the service while Quillet ran: the message of a Kerberos-only server,
  // not a refused password.
  for (const char* before : {"ntlm", "negotiate-ntlm"}) {
    SCOPED_TRACE(std::string(before) + " to kerberos");
    auto connections = std::make_shared<TNavConnections>(true);
    auto ntlm = std::make_unique<TNavSim>(SimArguments(before, false));
    TDynamicsNAV nav = ntlm->Client();
    nav.SetConnections(connections);
    ASSERT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
    const std::string port = std::to_string(ntlm->Port());
    ntlm.reset();
    std::vector<std::string> arguments = SimArguments("kerberos", false);
    arguments.insert(arguments.end(), {"--port", port});
    TNavSim kerberos(arguments);
    try {
      nav.SessionInit();
      ADD_FAILURE() << "a Kerberos-only server took the call";
    } catch (const TAuthSchemeError& error) {
      EXPECT_THAT(error.what(), HasSubstr("nur Kerberos"));
    }
  }
}

// HTTPS certificates are always verified; what went wrong is named with the host.
TEST(FieldHttps, CertificatesAreVerified) {
  const auto& certificates = Certificates::Get();
  struct TCase {
    const char* Name;
    std::filesystem::path Certificate, Key, CAFile;
    const char* Cause; // empty: the call succeeds
  } cases[] = {
      {"company CA named", certificates.ServerCertificate(), certificates.ServerKey(),
       certificates.CaFile(), ""},
      {"no CA named",
       certificates.ServerCertificate(),
       certificates.ServerKey(),
       {},
       "unbekannten Zertifizierungsstelle"},
      {"another CA named", certificates.ServerCertificate(), certificates.ServerKey(),
       certificates.OtherCaFile(), "unbekannten Zertifizierungsstelle"},
      {"certificate for another name", certificates.OtherNameCertificate(),
       certificates.OtherNameKey(), certificates.CaFile(), "anderen Servernamen"},
      {"CA file missing", certificates.ServerCertificate(), certificates.ServerKey(),
       "/nonexistent/ca.pem", "NAVCAFile"},
  };
  for (const TCase& c : cases) {
    TNavSim sim({"--tls-cert", c.Certificate.string(), "--tls-key", c.Key.string()});
    TDynamicsNAV nav = sim.Client();
    nav.SetCAFile(c.CAFile.string());
    if (std::string(c.Cause).empty()) {
      EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1")) << c.Name;
      continue;
    }
    try {
      nav.SessionInit();
      ADD_FAILURE() << c.Name << ": the call went through";
    } catch (const THttpError& error) {
      EXPECT_EQ(error.Kind(), nfCertificate) << c.Name;
      EXPECT_THAT(error.what(), HasSubstr(c.Cause)) << c.Name;
      if (std::string(c.Cause) != "NAVCAFile") {
        EXPECT_THAT(error.what(), HasSubstr("127.0.0.1")) << c.Name;
      }
    }
  }
}

// An address with https:// for a NAV service that speaks plain HTTP there is no certificate
// problem: the log says that the HTTPS connection does not come about.
TEST(FieldHttps, HttpsToAServiceWithoutItIsNoCertificateProblem) {
  TNavSim sim;
  TDynamicsNAV nav = sim.Client();
  std::string url = sim.BaseURL();
  nav.SetWebserviceURI(url.replace(0, 4, "https"));
  try {
    nav.SessionInit();
    FAIL() << "the call went through";
  } catch (const THttpError& error) {
    EXPECT_EQ(error.Kind(), nfUnreachable) << error.what();
    EXPECT_THAT(error.what(), HasSubstr("die HTTPS-Verbindung kommt nicht zustande"));
    EXPECT_THAT(error.what(), HasSubstr(url));
    EXPECT_THAT(error.what(), testing::Not(HasSubstr("Zertifikat")));
  }
}

} // namespace
} // namespace quillet::nav
