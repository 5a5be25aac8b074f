// Kept connections to NAV: reused per user, closed per call when switched off, a connection NAV
// closed is replaced, and a step of an app is never sent twice.
#include "nav/connections.h"
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "nav_fixture.h"
#include "support/count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace quillet::nav {
namespace {

using test::TNavSim;
using testing::HasSubstr;

using quillet::test::Count;

// Connections the client opened (the launcher's check that the port is open makes one).
int Connections(const TNavSim& aSim) {
  return Count(aSim.Log(), "navsim: connection ") - 1;
}

// Logs in (check, session), lists the apps, runs two steps and closes the session: 6 calls.
void Walk(TDynamicsNAV& aNav) {
  ASSERT_TRUE(aNav.CheckLogin(aNav.Username(), aNav.Password()));
  aNav.SetSessionID(aNav.SessionInit());
  aNav.AppsGet("");
  aNav.AppRequest("ECHO", {{"a", "1"}});
  aNav.AppRequest("ECHO", {{"b", "2"}});
  aNav.SessionClose();
}

TEST(KeptConnections, OneConnectionPerUserAndNoneKeptWhenSwitchedOff) {
  struct TCase {
    const char* Mode;
    bool KeepAlive;
    int Connections; // for two users walking twice each
  } cases[] = {
      {"negotiate-ntlm", true, 2},
      {"negotiate", true, 2},
      {"basic", true, 2},
      // Off: every call on a connection of its own (6 calls a walk); the one probe for the
      // scheme shares the first call's connection.
      {"negotiate-ntlm", false, 4 * 6},
      {"negotiate", false, 4 * 6},
      {"basic", false, 4 * 6},
  };
  for (const TCase& c : cases) {
    TNavSim sim({"--auth", c.Mode});
    auto connections = std::make_shared<TNavConnections>(c.KeepAlive);
    for (int round = 0; round < 2; ++round) {
      for (auto [user, password] : {std::pair{"ANNA", "geheim:1"}, std::pair{"BERND", "b"}}) {
        TDynamicsNAV nav = sim.Client(user, password);
        nav.SetConnections(connections);
        Walk(nav);
      }
    }
    EXPECT_EQ(Connections(sim), c.Connections) << c.Mode << " " << c.KeepAlive << sim.Log();
    EXPECT_EQ(connections->IdleCount(), c.KeepAlive ? 2u : 0u);
    // Requests of one user never rode on the other user's connection.
    EXPECT_EQ(Count(sim.Log(), "status=401 (refused)"), 0) << sim.Log();
  }
}

// Terminals that share one NAV user call at the same time: each call's connection is kept and
// reused afterwards, up to the pool's size, beyond which the connection idle the longest goes.
TEST(KeptConnections, CallersOfOneUserKeepAsManyAsTheyUseAtOnce) {
  TNavConnections connections(true);
  const std::string origin = "http://127.0.0.1:1";
  for (std::size_t callers : {std::size_t{10}, TNavConnections::kMaxIdle + 6}) {
    std::vector<std::unique_ptr<TNavConnection>> busy;
    std::set<CURL*> handles;
    for (std::size_t i = 0; i < callers; ++i) {
      busy.push_back(connections.Acquire(origin, "LAGER", "lager"));
      handles.insert(busy.back()->Handle.get());
    }
    EXPECT_EQ(handles.size(), callers);
    for (auto& connection : busy)
      connections.Release(std::move(connection));
    const std::size_t kept = std::min(callers, TNavConnections::kMaxIdle);
    EXPECT_EQ(connections.IdleCount(), kept) << callers;
    // The next round of calls rides on the kept connections; the most recently used first.
    std::size_t reused = 0;
    busy.clear();
    for (std::size_t i = 0; i < kept; ++i) {
      busy.push_back(connections.Acquire(origin, "LAGER", "lager"));
      reused += handles.count(busy.back()->Handle.get());
    }
    EXPECT_EQ(reused, kept) << callers;
    EXPECT_EQ(connections.IdleCount(), 0u);
    // Another user's call never gets one of them (while none has been closed, so no address
    // can come back for a new handle).
    if (callers <= TNavConnections::kMaxIdle) {
      connections.Release(std::move(busy.front()));
      EXPECT_EQ(handles.count(connections.Acquire(origin, "BERND", "b")->Handle.get()), 0u);
    }
    busy.clear();
  }
}

// A call goes out with its envelope in the same piece as the request head; an envelope larger
// than that piece may be (64 KB) goes out after it. Both arrive whole, on kept connections and
// on a connection per call, with each authentication.
TEST(KeptConnections, EnvelopesOfEverySizeArriveWhole) {
  for (const char* mode : {"negotiate-ntlm", "basic"})
    for (bool keepAlive : {true, false}) {
      SCOPED_TRACE(std::string(mode) + (keepAlive ? " kept" : " not kept"));
      TNavSim sim({"--auth", mode});
      TDynamicsNAV nav = sim.Client();
      nav.SetConnections(std::make_shared<TNavConnections>(keepAlive));
      nav.SetSessionID(nav.SessionInit());
      for (std::size_t size : {std::size_t{1}, std::size_t{70'000}, std::size_t{300'000}}) {
        std::string value;
        for (std::size_t i = 0; value.size() < size; ++i)
          value += std::to_string(i) + (i % 7 == 0 ? " <&> " : ";");
        const TDynamicsNAVAppResult result = nav.AppRequest("ECHO", {{"gross", value}});
        // The echo app answers a header, one label per variable, and an OK button.
        ASSERT_EQ(result.Controls().size(), 3u) << size;
        EXPECT_EQ(dynamic_cast<const TDynamicsNAVControlLabel&>(*result.Controls()[1]).Value, value)
            << size;
      }
      EXPECT_EQ(Count(sim.Log(), "AppRequest user=ANNA"), 3) << sim.Log();
    }
}

TEST(KeptConnections, AConnectionNavClosedIsReplaced) {
  for (const char* mode : {"negotiate-ntlm", "negotiate", "basic"}) {
    TNavSim sim({"--auth", mode, "--idle-timeout", "150"});
    TDynamicsNAV nav = sim.Client();
    nav.SetConnections(std::make_shared<TNavConnections>(true));
    nav.SetSessionID(nav.SessionInit());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A step is not repeatable, yet goes through: the closed connection is seen before sending.
    EXPECT_NO_THROW(nav.AppRequest("ECHO", {{"a", "1"}})) << mode;
    EXPECT_EQ(Connections(sim), 2) << mode << sim.Log();
  }
}

TEST(KeptConnections, AStepIsNeverSentTwiceOtherCallsAreRepeatedOnce) {
  struct TCase {
    const char* Operation;
    bool Repeated;
  } cases[] = {{"AppRequest", false}, {"AppsGet", true}};
  for (const char* mode : {"negotiate-ntlm", "negotiate", "basic"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.Operation);
      // NAV reads the call and closes the kept connection without an answer, once.
      TNavSim sim({"--auth", mode, "--fault", "dropanswer", "--fault-operation", c.Operation,
                   "--fault-count", "1"});
      TDynamicsNAV nav = sim.Client();
      nav.SetConnections(std::make_shared<TNavConnections>(true));
      nav.SetSessionID(nav.SessionInit());
      try {
        if (std::string(c.Operation) == "AppRequest")
          nav.AppRequest("ECHO", {{"a", "1"}});
        else
          nav.AppsGet("");
        EXPECT_TRUE(c.Repeated) << "sent again";
      } catch (const THttpError& error) {
        EXPECT_FALSE(c.Repeated) << error.what();
        EXPECT_EQ(error.Kind(), nfInterrupted);
        EXPECT_THAT(error.what(), HasSubstr("Ob NAV sie ausgeführt hat, ist unbekannt"));
        // The page gets no address; the log gets it with the transport's reason.
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("127.0.0.1")));
        EXPECT_THAT(error.Detail(), HasSubstr(sim.BaseURL()));
      }
      EXPECT_EQ(Count(sim.Log(), std::string(c.Operation) + " user=ANNA"), c.Repeated ? 2 : 1)
          << sim.Log();
    }
  }
}

} // namespace
} // namespace quillet::nav
