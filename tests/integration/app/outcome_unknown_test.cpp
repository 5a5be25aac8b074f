// A step or a login whose request may have reached NAV never asks the user to try again: NAV may
// have booked it. A relay in front of the simulator lets the simulator run the call and then
// spoils its answer as bad luck would.
#include "app_fixture.h"
#include "support/count.h"
#include "support/faulty_relay.h"
#include "support/network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillet::app::test {
namespace {

using quillet::test::FaultyRelay;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kUnknown = "Ob NAV sie ausgef&uuml;hrt hat, ist unbekannt; bitte das "
                                 "Ergebnis pr&uuml;fen.";
constexpr const char* kRetry = "erneut versuchen";

using quillet::test::Count;

// The relay's address in place of the simulator's.
std::string ThroughRelay(const NavSim& aNav, const FaultyRelay& aRelay) {
  std::string url = aNav.BaseURL();
  const std::string port = ":" + std::to_string(aNav.Port());
  return url.replace(url.find(port), port.size(), ":" + std::to_string(aRelay.Port()));
}

// How long the relay may take to end a spoiled exchange (pushing 65 MB, also under a sanitizer).
constexpr std::chrono::seconds kExchangeBound(120);

struct TCase {
  const char* Name;
  FaultyRelay::TFault Fault;
};

const TCase kCases[] = {
    {"the connection drops after the request went out", FaultyRelay::frDrop},
    {"NAV answers after NAVTimeout", FaultyRelay::frLate},
    {"a header too large to read", FaultyRelay::frHugeHeader},
    {"an answer over 64 MB", FaultyRelay::frHugeBody},
    {"XML that breaks off after a 200", FaultyRelay::frBrokenXml},
    {"a gateway's 502", FaultyRelay::frBadGateway},
};

class OutcomeUnknown : public ::testing::Test {
protected:
  NavSim fNav;
  FaultyRelay fRelay{fNav.Port()};
  // Kept connections as configured by default; NAVTimeout short for the late answer, which the
  // relay holds back until Quillet has answered the terminal.
  Quillet fServer{ThroughRelay(fNav, fRelay), "NAVTimeout=3\r\n", "AudioOnSpeech=0\r\n"};
};

TEST_F(OutcomeUnknown, AStepNavRanButWhoseAnswerWasLostIsNeverToBeRetried) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    Terminal terminal(fServer);
    terminal.LogIn("Lager", "LAGER", "lager");
    terminal.Get("/Lager/WE/");
    terminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
    const int steps = Count(fNav.Log(), "navsim: AppRequest user=LAGER");
    fRelay.Arm(c.Fault, "AppRequest");
    const HttpAnswer page = terminal.Post("/Lager/WE/", "rest=12");
    // The relay answers one connection at a time: the "back" post must not queue behind it.
    fRelay.AwaitSpoiledExchange(kExchangeBound);
    EXPECT_EQ(page.Status, 200);
    EXPECT_THAT(page.Body, HasSubstr(kUnknown));
    EXPECT_THAT(page.Body, Not(HasSubstr(kRetry)));
    EXPECT_THAT(page.Body, Not(HasSubstr("gebucht.</div>")));
    // The simulator booked the step: "Zurück" on the error page shows the booked screen.
    EXPECT_EQ(Count(fNav.Log(), "navsim: AppRequest user=LAGER"), steps + 1) << fNav.Log();
    EXPECT_THAT(terminal.Post("/Lager/WE/", "back=").Body,
                HasSubstr("Wareneingang zu Bestellung B-1001 gebucht."));
  }
}

TEST_F(OutcomeUnknown, ALoginWhoseSessionInitWasLostSaysSo) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    Terminal terminal(fServer);
    terminal.Get("/Lager/");
    fRelay.Arm(c.Fault, "SessionInit");
    const HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
    // Else the next case's login could queue behind this one and meet this case's fault.
    fRelay.AwaitSpoiledExchange(kExchangeBound);
    EXPECT_EQ(page.Status, 200);
    EXPECT_THAT(page.Body, HasSubstr(kUnknown));
    EXPECT_THAT(page.Body, Not(HasSubstr(kRetry)));
    EXPECT_THAT(page.Body, HasSubstr("name=\"password\"")); // still the login page
  }
}

struct TKillCase {
  const char* Name;
  bool AtNav; // killed while NAV runs the booking, else once its answer is on the terminal
};

// The server is killed (a crash, the OOM killer) in the middle of a booking, or right after its
// answer, before the session file learnt of it, and started again. The terminal's next post,
// the booking sent again as well as an input from the booked page, reaches NAV only after the
// terminal has been told that the outcome of its last input is unknown.
TEST(OutcomeUnknownAfterAKill, NoPostReachesNavBeforeTheTerminalIsTold) {
  constexpr const char* kLastUnknown = "Ob NAV die letzte Eingabe ausgef&uuml;hrt hat, ist "
                                       "unbekannt; bitte das Ergebnis pr&uuml;fen.";
  const TKillCase cases[] = {{"killed while NAV runs the booking", true},
                             {"killed after the booking's answer", false}};
  for (const TKillCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NavSim nav;
    FaultyRelay relay(nav.Port());
    Quillet server(ThroughRelay(nav, relay), "NAVTimeout=30\r\n", "AudioOnSpeech=0\r\n");
    Terminal terminal(server);
    terminal.LogIn("Lager", "LAGER", "lager");
    const HttpAnswer start = terminal.Get("/Lager/WE/");
    const HttpAnswer order =
        terminal.Post("/Lager/WE/", "beleg=B-1001&ok=&system-page-token=" + TokenOf(start.Body));
    ASSERT_THAT(Rows(order.Body), HasSubstr("Bestellung B-1001"));
    // Another terminal's login has the session file written: it knows the order's page.
    Terminal(server).LogIn("Lager", "LAGER", "lager");
    server.SessionFileWith("Lager", "PageToken=" + TokenOf(order.Body));
    const std::string booking = "menge=5&buchen=&system-page-token=" + TokenOf(order.Body);
    const std::string booked = "gebucht.";

    std::string next;
    if (c.AtNav) {
      relay.Arm(FaultyRelay::frLate, "AppRequest");
      const int before = Count(nav.Log(), "navsim: AppRequest user=LAGER");
      auto lost = std::async(std::launch::async, [&terminal, &booking] {
        Terminal copy = terminal;
        return copy.Post("/Lager/WE/", booking);
      });
      for (int i = 0; i < 200 && Count(nav.Log(), "navsim: AppRequest user=LAGER") == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(Count(nav.Log(), "navsim: AppRequest user=LAGER"), before + 1);
      server.Kill();
      relay.AwaitSpoiledExchange(kExchangeBound);
      lost.wait();
      next = booking; // the terminal sends its booking again
    } else {
      const HttpAnswer answer = terminal.Post("/Lager/WE/", booking);
      ASSERT_THAT(answer.Body, HasSubstr(booked));
      server.Kill();
      next = "weiter=&system-page-token=" + TokenOf(answer.Body);
    }
    server.Start();
    const int steps = Count(nav.Log(), "navsim: AppRequest user=LAGER");

    const HttpAnswer told = terminal.Follow(terminal.Post("/Lager/WE/", next));
    EXPECT_EQ(told.Status, 200);
    EXPECT_THAT(told.Body, HasSubstr(kLastUnknown));
    EXPECT_EQ(Count(nav.Log(), "navsim: AppRequest user=LAGER"), steps) << nav.Log();
    // Told once: the next input from the page shown goes to NAV as usual.
    const HttpAnswer onwards =
        terminal.Post("/Lager/WE/", "back=&system-page-token=" + TokenOf(told.Body));
    EXPECT_EQ(onwards.Status, 200);
    EXPECT_THAT(onwards.Body, Not(HasSubstr(kLastUnknown)));
    EXPECT_EQ(Count(nav.Log(), "navsim: AppRequest user=LAGER"), steps + 1) << nav.Log();
  }
}

// Nothing went out: connection refused is still "try again".
TEST(OutcomeKnown, NavUnreachableBeforeTheRequestLeftAsksToRetry) {
  const std::uint16_t closed = quillet::test::FreePort();
  Quillet server("http://127.0.0.1:" + std::to_string(closed) + "/DynamicsNAV/WS/");
  Terminal terminal(server);
  terminal.Get("/Lager/");
  const HttpAnswer page = terminal.Post("/Lager/", "user=LAGER&password=lager&login=");
  EXPECT_THAT(page.Body, HasSubstr("NAV ist nicht erreichbar. Bitte erneut versuchen"));
  EXPECT_THAT(page.Body, Not(HasSubstr("unbekannt")));
}

} // namespace
} // namespace quillet::app::test
