// The NAV client with Kerberos against a real MIT KDC of a throw-away realm on loopback and the
// simulator as a Kerberos service (keytab): tickets from the entered password, kept in memory
// per user, steps without the KDC, and what the user is told when the KDC cannot help.
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "nav/kerberos_tickets.h"
#include "nav_fixture.h"
#include "support/count.h"
#include "support/faulty_relay.h"
#include "support/kerberos_realm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace quillet::nav {
namespace {

using quillet::test::KerberosRealm;
using test::TNavSim;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kRealm = KerberosRealm::kRealm;

// One realm for the suite: its database takes a moment to make.
class Kerberos : public testing::Test {
protected:
  static void SetUpTestSuite() {
    fRealm = new KerberosRealm({{"anna", "geheim:1", {}},
                                {"bernd", "b-kennwort", {}},
                                {"kurz", "kurz-kennwort", "1 minute"},
                                {"HTTP/127.0.0.1", {}, {}}});
    fKeytab = new std::string(fRealm->Keytab({"HTTP/127.0.0.1"}).string());
    fKdc = new std::string(fRealm->StartKdc());
  }
  static void TearDownTestSuite() {
    delete fKdc;
    delete fKeytab;
    delete fRealm;
  }

  static std::vector<std::string> SimArguments(const std::string& aMode, bool aKeytab = true) {
    std::vector<std::string> arguments{"--auth", aMode,     "--user", "ANNA:geheim:1",
                                       "--user", "BERND:b", "--user", "KURZ:k"};
    if (aKeytab)
      arguments.insert(arguments.end(), {"--keytab", *fKeytab});
    return arguments;
  }

  // A client of the simulator for a user, sharing connections and tickets with the others.
  TDynamicsNAV Client(const TNavSim& aSim, const std::string& aUser, const std::string& aPassword,
                      TNavAuthentication aMode = naAuto) {
    TDynamicsNAV nav = aSim.Client(aUser, aPassword);
    nav.SetConnections(fConnections);
    nav.SetAuthentication(aMode);
    nav.SetKerberos(fTickets);
    return nav;
  }

  static KerberosRealm* fRealm;
  static std::string* fKeytab;
  static std::string* fKdc;
  std::shared_ptr<TNavConnections> fConnections = std::make_shared<TNavConnections>(true);
  std::shared_ptr<TKerberosTickets> fTickets = std::make_shared<TKerberosTickets>(kRealm, *fKdc);
};

KerberosRealm* Kerberos::fRealm = nullptr;
std::string* Kerberos::fKeytab = nullptr;
std::string* Kerberos::fKdc = nullptr;

using quillet::test::Count;

// The Kerberos message a call ends in ("" when it succeeds or fails otherwise).
template <class TCall> std::string KerberosFailure(TCall&& aCall) {
  try {
    aCall();
  } catch (const TKerberosError& error) {
    return error.what();
  } catch (const TNavError& error) {
    return "not a Kerberos error: " + error.Detail();
  }
  return {};
}

TEST_F(Kerberos, LogInAndRunStepsWithTheUsersOwnTicketAndNoFurtherKdcTraffic) {
  for (const char* mode : {"negotiate-ntlm", "negotiate", "kerberos"}) {
    SCOPED_TRACE(mode);
    TNavSim sim(SimArguments(mode));
    fTickets = std::make_shared<TKerberosTickets>(kRealm, *fKdc);
    // Typed as terminals type names: plain, with the NetBIOS domain, with the realm.
    for (const char* user : {"anna", "FIRMA\\anna", "anna@quillet.test"}) {
      TDynamicsNAV nav = Client(sim, user, "geheim:1");
      try {
        EXPECT_TRUE(nav.CheckLogin(user, "geheim:1")) << user;
      } catch (const TNavError& error) {
        FAIL() << user << ": " << error.Detail();
      }
    }
    TDynamicsNAV nav = Client(sim, "anna", "geheim:1");
    nav.SetSessionID(nav.SessionInit());
    const std::size_t afterLogin = fTickets->KdcExchanges();
    EXPECT_EQ(afterLogin, 2u); // AS and TGS, once for all spellings of the name
    for (int step = 0; step < 5; ++step) {
      TDynamicsNAVAppResult result = nav.AppRequest("ECHO", {{"menge", std::to_string(step)}});
      ASSERT_GE(result.Controls().size(), 2u);
    }
    EXPECT_EQ(nav.AppsGet("").Items.size(), 4u);
    EXPECT_EQ(fTickets->KdcExchanges(), afterLogin);

    const std::string log = sim.Log();
    EXPECT_THAT(log, HasSubstr("AppRequest user=anna@QUILLET.TEST session=" + nav.SessionID() +
                               " status=200"));
    EXPECT_EQ(Count(log, "(handshake)"), 0) << log; // no NTLM
    // Every call carried its token: none was refused first, beyond one probe per connection.
    EXPECT_LE(Count(log, "(challenge)"), Count(log, "connection ")) << log;

    nav.DropTickets();
    EXPECT_EQ(fTickets->Count(), 0u);
  }
}

TEST_F(Kerberos, TwoUsersAtOnceNeverSwapIdentities) {
  TNavSim sim(SimArguments("negotiate-ntlm"));
  struct TUserRun {
    std::string Name, Password, Session;
  } users[] = {{"anna", "geheim:1", {}}, {"bernd", "b-kennwort", {}}};
  std::vector<std::thread> threads;
  for (TUserRun& user : users)
    threads.emplace_back([this, &sim, run = &user] {
      TDynamicsNAV nav = Client(sim, run->Name, run->Password);
      if (!nav.CheckLogin(run->Name, run->Password))
        return;
      run->Session = nav.SessionInit();
      nav.SetSessionID(run->Session);
      for (int step = 0; step < 20; ++step)
        nav.AppRequest("ECHO", {{"n", std::to_string(step)}});
    });
  for (std::thread& thread : threads)
    thread.join();

  const std::string log = sim.Log();
  for (const TUserRun& user : users) {
    ASSERT_FALSE(user.Session.empty()) << user.Name << log;
    const std::string principal = user.Name + "@" + kRealm;
    EXPECT_EQ(Count(log, "AppRequest user=" + principal + " session=" + user.Session), 20) << log;
    // The session was never used under any other name.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("session=" + user.Session) != std::string::npos) {
        EXPECT_THAT(line, HasSubstr("user=" + principal + " ")) << log;
      }
    }
  }
}

TEST_F(Kerberos, AWrongPasswordOrAnUnknownUserIsRefusedLikeNavRefusesIt) {
  TNavSim sim(SimArguments("negotiate-ntlm"));
  TDynamicsNAV nav = Client(sim, "anna", "geheim:1");
  EXPECT_FALSE(nav.CheckLogin("anna", "falsch"));
  EXPECT_FALSE(nav.CheckLogin("niemand", "x"));
  EXPECT_EQ(fTickets->Count(), 0u); // failed logins keep nothing
  EXPECT_TRUE(nav.CheckLogin("anna", "geheim:1"));
  // The refusal reaches a logged-in user as NAV's 401 would (password changed in the domain).
  TDynamicsNAV changed = Client(sim, "bernd", "altes-kennwort");
  try {
    changed.AppsGet("");
    FAIL() << "a refused password counted as a login";
  } catch (const THttpError& error) {
    EXPECT_EQ(error.StatusCode(), 401);
  }
}

// The KDC takes the password, NAV refuses the ticket (a domain user NAV does not know, or NAV's
// service principal on another account): refused as NAV refuses it, and the log says that the
// password was right.
TEST_F(Kerberos, ATicketNavRefusesIsARefusalWhoseLogSaysThePasswordWasRight) {
  TNavSim sim(SimArguments("negotiate-ntlm"));
  fRealm->Admin("addprinc -pw fremd-kennwort +requires_preauth fremd");
  TDynamicsNAV nav = Client(sim, "fremd", "fremd-kennwort");
  EXPECT_FALSE(nav.CheckLogin("fremd", "fremd-kennwort"));
  try {
    nav.SessionInit();
    FAIL() << "NAV's refusal went unnoticed";
  } catch (const THttpError& error) {
    EXPECT_EQ(error.Kind(), nfCredentialsRefused);
    EXPECT_THAT(error.Detail(), HasSubstr("hat das Kennwort von fremd@" + std::string(kRealm) +
                                          " angenommen, NAV das Kerberos-Ticket"));
    EXPECT_THAT(error.Detail(), HasSubstr("HTTP/127.0.0.1@" + std::string(kRealm)));
    EXPECT_THAT(error.Detail(), Not(HasSubstr("fremd-kennwort")));
  }
  EXPECT_EQ(Count(sim.Log(), "SessionInit user=fremd@"), 1) << sim.Log();
}

TEST_F(Kerberos, WhatTheUserIsToldWhenTheKdcCannotHelp) {
  TNavSim sim(SimArguments("negotiate-ntlm"));
  fRealm->Admin("addprinc -pw alt-kennwort -pwexpire yesterday +requires_preauth alt");
  struct TCase {
    const char* Name;
    std::string KDC;
    std::string ServicePrincipal;
    const char* User;
    const char* Password;
    const char* Message;
  };
  std::vector<TCase> cases{
      {"KdcDown",
       KerberosRealm::NoKdc(),
       {},
       "anna",
       "geheim:1",
       "Der Anmeldeserver ist nicht erreichbar"},
      {"ServiceNotRegistered", *fKdc, "HTTP/nav.quillet.test", "anna", "geheim:1",
       "nicht registriert"},
      {"PasswordExpired", *fKdc, {}, "alt", "alt-kennwort", "Das Kennwort ist abgelaufen"},
  };
  if (!quillet::test::FakeTimeLibrary().empty())
    cases.push_back(
        {"ClockSkew",
         fRealm->StartKdc({{"LD_PRELOAD", quillet::test::FakeTimeLibrary()}, {"FAKETIME", "+10m"}}),
         {},
         "anna",
         "geheim:1",
         "Die Uhr dieses Servers weicht von der des Anmeldeservers ab"});
  else
    ADD_FAILURE() << "libfaketime is missing (scripts/setup installs it)";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fTickets = std::make_shared<TKerberosTickets>(kRealm, c.KDC);
    TDynamicsNAV nav = Client(sim, c.User, c.Password);
    nav.SetServicePrincipal(c.ServicePrincipal);
    std::string message = KerberosFailure([&] { nav.SessionInit(); });
    EXPECT_THAT(message, HasSubstr(c.Message));
    EXPECT_THAT(message, Not(HasSubstr("127.0.0.1")));
  }
}

TEST_F(Kerberos, AnAnswerThatCannotShowToBeNavsIsAKerberosErrorAndUnknownForCallsNotToRepeat) {
  TNavSim sim(SimArguments("negotiate"));
  // Between us and the simulator, a relay that spoils the token of an answer on demand.
  quillet::test::FaultyRelay relay(sim.Port());
  std::string url = sim.BaseURL();
  const std::string port = ":" + std::to_string(sim.Port());
  url.replace(url.find(port), port.size(), ":" + std::to_string(relay.Port()));
  struct TCase {
    const char* Operation;
    bool OutcomeUnknown; // a call NAV must not run twice, and NAV did run it
  } cases[] = {
      {"Companies", false}, {"SessionInit", true}, {"AppsGet", false}, {"AppRequest", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Operation);
    const std::string operation = c.Operation;
    TDynamicsNAV nav = Client(sim, "anna", "geheim:1");
    nav.SetWebserviceURI(url);
    if (operation == "AppsGet" || operation == "AppRequest")
      nav.SetSessionID(nav.SessionInit());
    const int before = Count(sim.Log(), operation + " user=anna@QUILLET.TEST");
    relay.Arm(quillet::test::FaultyRelay::frBadToken, operation);
    bool unknown = false;
    const std::string message = KerberosFailure([&] {
      try {
        if (operation == "Companies")
          nav.CheckLogin("anna", "geheim:1");
        else if (operation == "SessionInit")
          nav.SessionInit();
        else if (operation == "AppsGet")
          nav.AppsGet("");
        else
          nav.AppRequest("ECHO", {{"menge", "1"}});
      } catch (const TNavError& error) {
        unknown = error.OutcomeUnknown();
        throw;
      }
    });
    relay.AwaitSpoiledExchange(std::chrono::seconds(10));
    EXPECT_THAT(message, HasSubstr("nicht als die des NAV-Dienstes bestätigen (Kerberos)"));
    EXPECT_THAT(message, Not(HasSubstr("127.0.0.1")));
    EXPECT_EQ(unknown, c.OutcomeUnknown);
    // The simulator ran the call and answered it; only the token on the way back was spoiled.
    EXPECT_EQ(Count(sim.Log(), operation + " user=anna@QUILLET.TEST"), before + 1) << sim.Log();
  }
}

TEST_F(Kerberos, AnExpiringTicketIsFetchedAgainDuringTheShift) {
  TNavSim sim(SimArguments("negotiate"));
  TDynamicsNAV nav = Client(sim, "kurz", "kurz-kennwort");
  ASSERT_TRUE(nav.CheckLogin("kurz", "kurz-kennwort"));
  nav.SetSessionID(nav.SessionInit());
  const std::size_t afterLogin = fTickets->KdcExchanges();
  // The ticket lives a minute; steps every few seconds for at most 80 seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(80);
  int steps = 0;
  while (fTickets->KdcExchanges() == afterLogin && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_GE(nav.AppRequest("ECHO", {{"n", "1"}}).Controls().size(), 2u);
    ++steps;
  }
  EXPECT_GT(fTickets->KdcExchanges(), afterLogin) << "the ticket was never fetched again";
  // And the steps after it go on with the new ticket.
  EXPECT_GE(nav.AppRequest("ECHO", {{"n", "2"}}).Controls().size(), 2u);
  EXPECT_THAT(sim.Log(), Not(HasSubstr("(refused)"))); // no call was refused for its ticket
  EXPECT_GT(steps, 5);
}

TEST_F(Kerberos, WithoutARealmNtlmAnswersAsBefore) {
  TNavSim sim(SimArguments("negotiate-ntlm", false));
  fTickets = std::make_shared<TKerberosTickets>("", *fKdc);
  TDynamicsNAV nav = Client(sim, "ANNA", "geheim:1");
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  EXPECT_THAT(sim.Log(), HasSubstr("(handshake)"));
  EXPECT_EQ(fTickets->KdcExchanges(), 0u);
}

TEST_F(Kerberos, TheSettingDecidesTheScheme) {
  // Kerberos forced against a NAV that offers only NTLM: a clear message, no NTLM.
  {
    TNavSim sim(SimArguments("ntlm", false));
    TDynamicsNAV nav = Client(sim, "anna", "geheim:1", naKerberos);
    try {
      nav.CheckLogin("anna", "geheim:1");
      FAIL() << "Kerberos was forced, yet the login went through";
    } catch (const TAuthSchemeError& error) {
      EXPECT_THAT(error.what(), HasSubstr("NAVAuthentication=Kerberos"));
      EXPECT_THAT(error.what(), HasSubstr("angeboten: NTLM"));
    }
    EXPECT_THAT(sim.Log(), Not(HasSubstr("(handshake)")));
  }
  // NTLM forced against a NAV that offers Kerberos too, with a realm known: NTLM.
  {
    TNavSim sim(SimArguments("negotiate-ntlm"));
    TDynamicsNAV nav = Client(sim, "ANNA", "geheim:1", naNtlm);
    EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
    EXPECT_THAT(sim.Log(), HasSubstr("(handshake)"));
    EXPECT_EQ(fTickets->KdcExchanges(), 0u);
  }
}

} // namespace
} // namespace quillet::nav
