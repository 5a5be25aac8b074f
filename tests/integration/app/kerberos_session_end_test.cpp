// Logins of an environment that end without a logout (the age sweep, the cap) take their user's
// Kerberos tickets with them, fetched from a real MIT KDC of a throw-away realm on loopback,
// unless another login of the same user with the same password still uses them.
#include "app/app_environment.h"
#include "app/password_scrambling.h"
#include "nav/kerberos_names.h"
#include "nav/kerberos_tickets.h"
#include "support/kerberos_realm.h"
#include "support/recorded_server_events.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillet::app {
namespace {

using namespace std::chrono_literals;
using quillet::test::KerberosRealm;

class KerberosSessionEnd : public testing::Test {
protected:
  KerberosSessionEnd()
      : fRealm(
            {{"LAGER", "im-bereich", {}}, {"BERND", "b-kennwort", {}}, {"HTTP/127.0.0.1", {}, {}}}),
        fKdc(fRealm.StartKdc()) {
    fCommon.NAVAuthentication = nav::naKerberos;
    fCommon.KerberosTickets = std::make_shared<nav::TKerberosTickets>(KerberosRealm::kRealm, fKdc);
    env::TConfiguredEnvironmentSettings settings;
    settings.Code = "Lager";
    settings.NAVWebserviceURI = "http://127.0.0.1:1/";
    settings.NAVWebserviceName = "Handheld";
    settings.NAVDefaultCompanyName = "CRONUS";
    settings.AudioOnSpeech = false;
    settings.AudioOnReady = false;
    fEnvironment = std::make_unique<TAppEnvironment>(settings, fEvents, fCommon);
  }

  // The tickets a NAV call of the user leaves in the store.
  void FetchTickets(const std::string& aUser, const std::string& aPassword) {
    fCommon.KerberosTickets->WithCache(
        nav::KerberosClientPrincipal(aUser, KerberosRealm::kRealm), aPassword,
        std::string("HTTP/127.0.0.1@") + KerberosRealm::kRealm,
        [](const std::string& aCacheName) { ASSERT_TRUE(aCacheName.starts_with("MEMORY:")); });
  }

  std::shared_ptr<TLoginDataSession> LogIn(const std::string& aID, const std::string& aUser,
                                           const std::string& aPassword,
                                           env::TDateTime aCreatedAt) {
    env::TSessions& store = fEnvironment->Sessions();
    auto session = std::static_pointer_cast<TLoginDataSession>(store.NewSession());
    session->LogIn(aID, "{NAV-" + aID + "}", aUser, ProtectPassword(kDefaultPasswordKey, aPassword),
                   aCreatedAt);
    store.Add(session);
    return session;
  }

  std::size_t Tickets() const { return fCommon.KerberosTickets->Count(); }

  KerberosRealm fRealm;
  std::string fKdc;
  TAppCommonSettings fCommon;
  test::TRecordedServerEvents fEvents; // outlives the environment
  std::unique_ptr<TAppEnvironment> fEnvironment;
};

TEST_F(KerberosSessionEnd, ASweptLoginDropsItsTicketsUnlessTheUserIsStillLoggedIn) {
  const auto now = std::chrono::system_clock::now();
  FetchTickets("LAGER", "im-bereich");
  FetchTickets("BERND", "b-kennwort");
  ASSERT_EQ(Tickets(), 2u);
  LogIn("lager-old", "LAGER", "im-bereich", now - 25h);
  LogIn("lager-young", "LAGER", "im-bereich", now - 1h); // the same tickets
  LogIn("bernd-old", "BERND", "b-kennwort", now - 25h);
  // Another login of the user with another password has tickets of its own.
  LogIn("bernd-other", "BERND", "altes-kennwort", now - 1h);

  fEnvironment->Sessions().DeleteOldSessions(now);
  EXPECT_EQ(fEnvironment->Sessions().Count(), 2u);
  EXPECT_EQ(Tickets(), 1u); // BERND's went, LAGER's young login still uses its own

  fEnvironment->Sessions().DeleteOldSessions(now + 24h);
  EXPECT_EQ(Tickets(), 0u);
  // A user whose tickets were dropped gets new ones with the next call.
  FetchTickets("LAGER", "im-bereich");
  EXPECT_EQ(Tickets(), 1u);
}

TEST_F(KerberosSessionEnd, ALoginTheCapDropsTakesItsTicketsAndALoginInUseKeepsThem) {
  const auto now = std::chrono::system_clock::now();
  FetchTickets("LAGER", "im-bereich");
  // A login whose cookie never came back is one the cap may drop.
  LogIn("unchecked", "LAGER", "im-bereich", now)->SetCookieCheck("{TOKEN}");
  fEnvironment->Sessions().Update(*fEnvironment->Sessions().Find("unchecked"));
  {
    const env::TSessions::TUse use = fEnvironment->Sessions().Use("unchecked");
    fEnvironment->Sessions().MakeRoom(1);
    fEnvironment->Sessions().DeleteOldSessions(now + 25h);
    EXPECT_EQ(fEnvironment->Sessions().Count(), 1u);
    EXPECT_EQ(Tickets(), 1u);
  }
  fEnvironment->Sessions().MakeRoom(1);
  EXPECT_EQ(fEnvironment->Sessions().Count(), 0u);
  EXPECT_EQ(Tickets(), 0u);
}

} // namespace
} // namespace quillet::app
