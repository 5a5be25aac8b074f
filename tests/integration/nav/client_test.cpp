// The NAV client against the real simulator over loopback: every operation, the login check,
// sessions, and how NAV's failures reach the caller.
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "nav_fixture.h"
#include "support/network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace quillet::nav {
namespace {

using test::TNavSim;

// The tests of this fixture share one simulator, so what an earlier test did there, its sessions
// and its log, is still present for the next. Each test therefore makes its own client, and those
// that need a session take a fresh one with SessionInit and hand it back through SetSessionID
// before the first AppsGet or AppRequest. Failure modes are given to a simulator when it starts,
// so the suites for failures start their own or do without one.
class NavClient : public testing::Test {
protected:
  static void SetUpTestSuite() { fSim = std::make_unique<TNavSim>(); }
  // Ends the simulator right after the suite's last test; left to the static pointer, it would
  // live until the program exits.
  static void TearDownTestSuite() { fSim.reset(); }
  static std::unique_ptr<TNavSim> fSim;
};
std::unique_ptr<TNavSim> NavClient::fSim;

TEST_F(NavClient, LogInListAppsRunStepsAndCloseTheSession) {
  TDynamicsNAV nav = fSim->Client();
  ASSERT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  std::string session = nav.SessionInit();
  // Braces around upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, as in
  // {0123ABCD-0123-4567-89AB-0123456789AB}.
  EXPECT_TRUE(
      std::regex_match(session, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")))
      << session;
  // SessionInit only returns the id. The client does not adopt it, so a caller that leaves out
  // SetSessionID goes on without a session.
  EXPECT_EQ(nav.SessionID(), "");
  nav.SetSessionID(session);

  TDynamicsNAVApps apps = nav.AppsGet("");
  // ASSERT, not EXPECT: with fewer items the test must end here, before Items[3] is read out of
  // range.
  ASSERT_EQ(apps.Items.size(), 4u);
  EXPECT_EQ(apps.Items[3].Code, "KINDS");
  EXPECT_EQ(apps.Items[3].Description, "Alle Arten & <Zeichen>");

  // Three steps of one app in one session: the empty list opens it, "ok" with a quantity answers
  // no controls at all, which is a valid result and no error, and "ende" answers the single action
  // that leads back to the app list.
  TDynamicsNAVAppResult first = nav.AppRequest("KINDS", {});
  EXPECT_FALSE(first.Controls().empty());
  TDynamicsNAVAppResult second = nav.AppRequest("KINDS", {{"menge", "1"}, {"ok", ""}});
  EXPECT_TRUE(second.Controls().empty());
  TDynamicsNAVAppResult last = nav.AppRequest("KINDS", {{"ende", ""}});
  ASSERT_EQ(last.Controls().size(), 1u);
  EXPECT_EQ(last.Controls()[0]->Typ, dnctAction);
  EXPECT_EQ(last.Controls()[0]->Name, "system-show-apps");

  nav.SessionClose();
  try {
    // The client still holds the closed id and sends it, which is why the fault can name the
    // session. FAIL returns from the test without throwing, so the catch below cannot swallow it.
    nav.AppsGet("");
    FAIL() << "a closed session still answers";
  } catch (const TRemoteError& error) {
    EXPECT_EQ(std::string(error.what()), "Die Handheld-Sitzung " + session +
                                             " ist nicht vorhanden oder abgelaufen. Bitte melden "
                                             "Sie sich neu an.");
  }
  // Shows that the client's user and the id from SetSessionID both arrived with the request.
  EXPECT_NE(fSim->Log().find("AppRequest user=ANNA session=" + session), std::string::npos);
}

TEST_F(NavClient, CheckLogin) {
  // Without credentials of its own the client has nothing to fall back on, which the check with
  // two empty arguments relies on.
  TDynamicsNAV nav = fSim->Client("", "");
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  EXPECT_TRUE(nav.CheckLogin("anna", "geheim:1"));
  // The valid password contains a colon; this is the part before it, so a password cut at the
  // colon would be refused.
  EXPECT_FALSE(nav.CheckLogin("ANNA", "geheim"));
  EXPECT_FALSE(nav.CheckLogin("NIEMAND", "x"));
  // An empty password alone is sent as given. The client's own credentials step in when the user
  // is empty too; here they are empty and would be refused.
  EXPECT_TRUE(nav.CheckLogin("LEER", ""));
  EXPECT_FALSE(nav.CheckLogin("", "")); // no credentials at all
  nav.SetUsername("BERND");
  nav.SetPassword("b");
  EXPECT_TRUE(nav.CheckLogin("", "")); // the client's own credentials
  nav.SetPassword("falsch");
  EXPECT_FALSE(nav.CheckLogin("", ""));
  // The client still holds BERND with a wrong password, so this success can only come from the
  // arguments.
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
}

TEST_F(NavClient, SessionInitGivesAFreshIdEachTime) {
  TDynamicsNAV nav = fSim->Client();
  // An id already set must neither be reused by SessionInit nor replaced by it.
  nav.SetSessionID("vorher");
  std::string a = nav.SessionInit();
  std::string b = nav.SessionInit();
  EXPECT_NE(a, b);
  EXPECT_EQ(nav.SessionID(), "vorher");
}

TEST_F(NavClient, SessionsBelongToTheirUserAndUnknownOnesFault) {
  TDynamicsNAV anna = fSim->Client();
  anna.SetSessionID(anna.SessionInit());
  TDynamicsNAV bernd = fSim->Client("BERND", "b");
  // The id is valid and open, but was given to ANNA: knowing it is not enough for another user.
  bernd.SetSessionID(anna.SessionID());
  EXPECT_THROW(bernd.AppsGet(""), TRemoteError);
  // Well formed, but never handed out; closing such a session is a fault as well, not a silent
  // success.
  anna.SetSessionID("{00000000-0000-0000-0000-000000000000}");
  EXPECT_THROW(anna.AppRequest("ECHO", {}), TRemoteError);
  EXPECT_THROW(anna.SessionClose(), TRemoteError);
}

TEST_F(NavClient, AppsGetLevelsGroupsAndStandardApp) {
  TDynamicsNAV nav = fSim->Client();
  nav.SetSessionID(nav.SessionInit());
  // The argument is a group's code, and the empty one asks for the top level. The groups here are
  // nested: top level, then G1, then G2.
  TDynamicsNAVApps top = nav.AppsGet("");
  ASSERT_EQ(top.Items.size(), 4u);
  EXPECT_EQ(top.Items[0].Typ, dnatApp);
  EXPECT_EQ(top.Items[1].Typ, dnatGroup);
  EXPECT_EQ(top.Items[1].Code, "G1");
  EXPECT_EQ(top.Items[2].Typ, dnatApp); // "group" in lower case is no group
  EXPECT_EQ(top.OwnerGroupDesc, "");
  EXPECT_EQ(top.OwnerGroupGroupCode, "");
  EXPECT_EQ(top.StandardAppCode, "");

  TDynamicsNAVApps g1 = nav.AppsGet("G1");
  ASSERT_EQ(g1.Items.size(), 1u);
  EXPECT_EQ(g1.OwnerGroupDesc, "Gruppe 1");
  // An empty code means that the group above is the top level; for G2 below it is G1.
  EXPECT_EQ(g1.OwnerGroupGroupCode, "");

  TDynamicsNAVApps g2 = nav.AppsGet("G2");
  // A group without items still tells its description and the group above it, unlike an unknown
  // code, which is a fault.
  EXPECT_TRUE(g2.Items.empty());
  EXPECT_EQ(g2.OwnerGroupDesc, "Gruppe 2");
  EXPECT_EQ(g2.OwnerGroupGroupCode, "G1");

  EXPECT_THROW(nav.AppsGet("NIX"), TRemoteError);

  TDynamicsNAV bernd = fSim->Client("BERND", "b");
  bernd.SetSessionID(bernd.SessionInit());
  // The standard app depends on the user: ANNA has none, BERND has START.
  EXPECT_EQ(bernd.AppsGet("").StandardAppCode, "START");
}

// The variables reach NAV as given, in their order, empty ones included (how a request's values
// become them is the app step's rule).
TEST_F(NavClient, AppRequestSendsTheVariablesInTheirOrder) {
  TDynamicsNAV nav = fSim->Client();
  nav.SetSessionID(nav.SessionInit());
  // Each pair is a case that is easily lost on the way: "=" inside a value, no name and no value,
  // a value without a name, an empty value, UTF-8 with characters that XML must escape, and a lone
  // blank that an XML reader might drop as white space.
  TDynamicsNAVAppResult result = nav.AppRequest("ECHO", {{"a", "b=c"},
                                                         {"", ""},
                                                         {"", "nur"},
                                                         {"leer", ""},
                                                         {"umlaut", "Gr\xC3\xB6\xC3\x9F"
                                                                    "e <&>"},
                                                         {"blank", " "}});
  const TDynamicsNAVControls& controls = result.Controls();
  // The echo app answers a header, one label per variable, and an OK button.
  ASSERT_EQ(controls.size(), 8u);
  // The literal is split after \x9F because a hexadecimal escape takes in every hexadecimal digit
  // that follows, and the "e" would be one.
  const std::pair<std::string, std::string> expected[] = {{"a", "b=c"},
                                                          {"", ""},
                                                          {"", "nur"},
                                                          {"leer", ""},
                                                          {"umlaut", "Gr\xC3\xB6\xC3\x9F"
                                                                     "e <&>"},
                                                          {"blank", " "}};
  for (std::size_t i = 0; i < 6; ++i) {
    // Index 0 is the header, so variable i is at i + 1: the six labels are controls 1 to 6 and the
    // button is 7. A control of another kind makes the cast throw std::bad_cast, which fails the
    // test.
    auto& label = dynamic_cast<const TDynamicsNAVControlLabel&>(*controls[i + 1]);
    EXPECT_EQ(label.Caption, expected[i].first);
    EXPECT_EQ(label.Value, expected[i].second);
  }
  EXPECT_EQ(nav.AppRequest("ECHO", {}).Controls().size(), 2u); // an empty variables list
}

TEST_F(NavClient, AppRequestBuildsEveryControlKindAndJoinsTheAudio) {
  TDynamicsNAV nav = fSim->Client();
  nav.SetSessionID(nav.SessionInit());
  TDynamicsNAVAppResult result = nav.AppRequest("KINDS", {});
  const TDynamicsNAVControls& c = result.Controls();
  // Controls that are left out leave no gap or null entry, so the indexes below run on from 0 to
  // 8.
  ASSERT_EQ(c.size(), 9u); // "label" and "Picture" are left out
  EXPECT_EQ(c[0]->Typ, dnctHeader);
  EXPECT_EQ(c[0]->Class, "big");
  auto& plain = dynamic_cast<const TDynamicsNAVControlLabel&>(*c[1]);
  EXPECT_EQ(plain.Caption, "Ohne Wert");
  EXPECT_EQ(plain.Value, "");
  // Value is empty here; ShowValue is what tells that there is none to show.
  EXPECT_FALSE(plain.ShowValue);
  auto& valued = dynamic_cast<const TDynamicsNAVControlLabel&>(*c[2]);
  EXPECT_EQ(valued.Value, "zweit");
  EXPECT_TRUE(valued.ShowValue);
  auto& menge = dynamic_cast<const TDynamicsNAVControlInput&>(*c[3]);
  EXPECT_EQ(menge.Name, "menge");
  // The input's own Typ, a text, hides the base class's Typ, which is the kind of control compared
  // above; hence the cast before reading it.
  EXPECT_EQ(menge.Typ, "Dec");
  // The decimal comma stays as NAV sent it: the value is text and is not converted to a number.
  EXPECT_EQ(menge.Value, "1,5");
  EXPECT_EQ(dynamic_cast<const TDynamicsNAVControlInput&>(*c[4]).Typ, "Password");
  EXPECT_EQ(dynamic_cast<const TDynamicsNAVControlAction&>(*c[5]).Value, "");
  auto& platz = dynamic_cast<const TDynamicsNAVControlAction&>(*c[6]);
  EXPECT_EQ(platz.Name, "platz");
  EXPECT_EQ(platz.Value, "A-01");
  EXPECT_EQ(dynamic_cast<const TDynamicsNAVControlMessage&>(*c[7]).Typ, "warning");
  auto& print = dynamic_cast<const TDynamicsNAVControlPrint&>(*c[8]);
  EXPECT_EQ(print.PDFFileName, (fSim->PdfDir() / "lieferschein.pdf").string());
  EXPECT_TRUE(std::filesystem::exists(print.PDFFileName));
  EXPECT_EQ(print.PrinterName, "Lager1");
  EXPECT_TRUE(print.FitPage);
  // Audio comes in a list of its own and does not count among the nine controls.
  ASSERT_EQ(result.Audios().size(), 1u);
  EXPECT_EQ(result.Audios()[0].Speech, "Eins zwei");
}

TEST_F(NavClient, NavFaultReachesTheCallerAsNavsText) {
  TDynamicsNAV nav = fSim->Client();
  nav.SetSessionID(nav.SessionInit());
  // Opens the app first, so that the quantity below answers its input step.
  nav.AppRequest("KINDS", {});
  try {
    nav.AppRequest("KINDS", {{"menge", "999"}, {"ok", ""}});
    FAIL() << "no fault";
  } catch (const TRemoteError& error) {
    // The message is NAV's text alone, without a prefix and with the XML escapes undone.
    EXPECT_STREQ(error.what(), "Menge 999 ist gr\xC3\xB6\xC3\x9F"
                               "er als der Bestand <Lager>.");
  }
  EXPECT_THROW(nav.AppRequest("GIBTESNICHT", {}), TRemoteError);
}

TEST_F(NavClient, BaseWithoutSlashIsNormalisedAndKept) {
  TDynamicsNAV nav = fSim->Client();
  std::string base = fSim->BaseURL();
  // Cuts off the final slash that BaseURL ends with; WebserviceURI must give it back.
  nav.SetWebserviceURI(base.substr(0, base.size() - 1));
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  EXPECT_EQ(nav.WebserviceURI(), base);
  EXPECT_FALSE(nav.SessionInit().empty());
}

TEST_F(NavClient, NotFoundAndUnknownCompany) {
  TDynamicsNAV nav = fSim->Client();
  nav.SetWebserviceURI("http://127.0.0.1:" + std::to_string(fSim->Port()) + "/Falsch/WS/");
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1")); // 404 is not a refusal
  // A new client drops the wrong address, leaving the company name as the only mistake. That name
  // is given already percent-encoded.
  nav = fSim->Client();
  nav.SetDefaultCompanyName("Anderer%20Mandant");
  try {
    nav.SessionInit();
    FAIL() << "no error";
  } catch (const THttpError& error) {
    EXPECT_EQ(error.StatusCode(), 404);
  }
}

TEST(NavClientFailures, UnreachableServerIsNoRefusal) {
  TDynamicsNAV nav;
  // A port that was free a moment ago, so the connection finds no listener.
  nav.SetWebserviceURI("http://127.0.0.1:" + std::to_string(quillet::test::FreePort()) + "/WS/");
  nav.SetWebserviceName("HH");
  nav.SetDefaultCompanyName("MAIN");
  nav.SetUsername("ANNA");
  nav.SetPassword("geheim:1");
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  try {
    nav.SessionInit();
    FAIL() << "no error";
  } catch (const THttpError& error) {
    EXPECT_NE(error.StatusCode(), 401);
  }
}

// One simulator per failure mode; the login check and a codeunit call against each.
struct TFaultCase {
  // Becomes part of the test's name, so it must be unique and consist of letters, digits or
  // underscores.
  const char* Name;
  std::vector<std::string> Arguments;
  // True means "not refused", not "accepted": an HTTP 500 or a dropped connection also gives true,
  // and the 401 case gives false.
  bool CheckLoginResult;        // when CheckLogin does not throw
  const char* CheckLoginThrows; // "remote", "parse" or nullptr
  // "remote", "parse" or "http"; never nullptr, since a std::string is built from it.
  const char* SessionInitThrows;
  // 0 stands for a connection that ended without an HTTP status.
  int HttpStatus; // for "http"
};

class NavClientFaults : public testing::TestWithParam<TFaultCase> {};

// Reduces an exception to a text the table can be compared with, such as "http 401". "other"
// matches no entry, so an unexpected type fails the case.
std::string Kind(const std::exception& aError) {
  if (auto* http = dynamic_cast<const THttpError*>(&aError))
    return "http " + std::to_string(http->StatusCode());
  if (dynamic_cast<const TRemoteError*>(&aError))
    return "remote";
  if (dynamic_cast<const TParseError*>(&aError))
    return "parse";
  return "other";
}

TEST_P(NavClientFaults, ReachTheCaller) {
  const TFaultCase& c = GetParam();
  TNavSim sim(c.Arguments);
  TDynamicsNAV nav = sim.Client();
  nav.SetTimeout(std::chrono::seconds(5));
  if (c.CheckLoginThrows) {
    try {
      nav.CheckLogin("ANNA", "geheim:1");
      // Unlike FAIL, this does not leave the test, so SessionInit is still checked.
      ADD_FAILURE() << "CheckLogin did not throw";
    } catch (const TNavError& error) {
      EXPECT_EQ(Kind(error), c.CheckLoginThrows);
    }
  } else {
    EXPECT_EQ(nav.CheckLogin("ANNA", "geheim:1"), c.CheckLoginResult);
  }
  try {
    nav.SessionInit();
    ADD_FAILURE() << "SessionInit did not throw";
  } catch (const TNavError& error) {
    std::string expected = c.SessionInitThrows;
    // The table holds the bare kind; "http" with status 500 becomes "http 500", the form Kind
    // answers.
    if (expected == "http")
      expected += " " + std::to_string(c.HttpStatus);
    EXPECT_EQ(Kind(error), expected) << error.what();
    if (expected == "remote") {
      EXPECT_STREQ(error.what(), "Der NAV-Server wird gerade gewartet.");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NavClientFaults,
    testing::Values(
        TFaultCase{"SoapFault",
                   {"--fault", "soapfault", "--fault-text", "Der NAV-Server wird gerade gewartet."},
                   false,
                   "remote",
                   "remote",
                   0},
        TFaultCase{"SoapFaultOnlyOnSessionInit",
                   {"--fault", "soapfault", "--fault-operation", "SessionInit", "--fault-text",
                    "Der NAV-Server wird gerade gewartet."},
                   true,
                   nullptr,
                   "remote",
                   0},
        TFaultCase{"Http500WithoutSoapBody", {"--fault", "http500"}, true, nullptr, "http", 500},
        TFaultCase{
            "UnauthorizedForEveryone", {"--fault", "unauthorized"}, false, nullptr, "http", 401},
        TFaultCase{"NotXml", {"--fault", "notxml"}, false, "parse", "parse", 0},
        TFaultCase{"DroppedConnection", {"--fault", "drop"}, true, nullptr, "http", 0}),
    [](const testing::TestParamInfo<TFaultCase>& aInfo) { return std::string(aInfo.param.Name); });

TEST(NavClientFailures, TimeOutIsAnHttpErrorButNoRefusal) {
  TNavSim sim({"--latency", "3000"});
  TDynamicsNAV nav = sim.Client();
  nav.SetTimeout(std::chrono::milliseconds(300));
  // The simulator would answer after 3 s; the client gives up long before.
  EXPECT_TRUE(nav.CheckLogin("ANNA", "geheim:1"));
  try {
    nav.SessionInit();
    FAIL() << "no time-out";
  } catch (const THttpError& error) {
    // No answer arrived in time, so there is no status to report.
    EXPECT_EQ(error.StatusCode(), 0);
  }
}

} // namespace
} // namespace quillet::nav

namespace quillet::nav {
namespace {

TEST(NavClientConcurrency, ClientsOnManyThreadsShareNothing) {
  test::TNavSim sim;
  constexpr int kThreads = 8;
  constexpr int kSteps = 15;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The thread number is captured by value, because the loop goes on changing it while the threads
  // run. Odd numbers log in as ANNA, even ones as BERND.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // An exception that left the thread's function would end the whole program, so it is counted
      // as a failure instead.
      try {
        TDynamicsNAV nav = sim.Client(t % 2 ? "ANNA" : "BERND", t % 2 ? "geheim:1" : "b");
        nav.SetSessionID(nav.SessionInit());
        for (int i = 0; i < kSteps; ++i) {
          // Unique to thread and step, such as "3-7", so an answer that reached the wrong client
          // is noticed.
          std::string mine = std::to_string(t) + "-" + std::to_string(i);
          TDynamicsNAVAppResult echo = nav.AppRequest("ECHO", {{"wert", mine}});
          auto& label = dynamic_cast<const TDynamicsNAVControlLabel&>(*echo.Controls().at(1));
          if (label.Value != mine || nav.AppsGet("G1").OwnerGroupDesc != "Gruppe 1")
            ++failures;
        }
        nav.SessionClose();
      } catch (const std::exception&) {
        ++failures;
      }
    });
  // The threads use the simulator and the counter by reference: all must have ended before the
  // counter is read and both go out of scope.
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace quillet::nav
