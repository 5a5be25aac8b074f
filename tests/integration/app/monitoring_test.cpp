// The administrator's view: /metrics/ for monitoring systems and /admin/ for a person, both
// answering only the addresses of AdminAddresses.
#include "app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::app::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The samples of a metrics answer: "name{labels}" -> value.
std::map<std::string, double> Samples(const std::string& aText) {
  std::map<std::string, double> samples;
  std::istringstream lines(aText);
  for (std::string line; std::getline(lines, line);) {
    // Lines starting with "#" describe a metric and carry no sample.
    if (line.empty() || line.front() == '#')
      continue;
    // The value follows the last blank. Searching from the end keeps a label whose text contains a
    // blank in one piece: "quillet_connections_open 1" becomes the key "quillet_connections_open"
    // with the value 1.
    const auto blank = line.rfind(' ');
    samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
  }
  return samples;
}

// The text between aBefore and the next aAfter, or "".
std::string Between(const std::string& aText, const std::string& aBefore,
                    const std::string& aAfter) {
  const auto start = aText.find(aBefore);
  if (start == std::string::npos)
    return {};
  const auto from = start + aBefore.size();
  // The search for aAfter starts behind aBefore, so an earlier occurrence does not count. If
  // aAfter does not follow, the rest of the text is returned; the callers check the length of what
  // they get.
  return aText.substr(from, aText.find(aAfter, from) - from);
}

// Each test has its own simulator, server and terminal, so the counters start afresh. Admin() and
// Metrics() go to the server directly and not through fTerminal, so they carry no session cookie.
class Monitoring : public ::testing::Test {
protected:
  HttpAnswer Admin(const std::string& aMethod, const std::string& aForm = {},
                   const std::string& aFrom = {}) {
    quillet::test::HttpCall call;
    call.Method = aMethod;
    call.Url = fServer.Url("/admin/");
    call.Body = aForm;
    // Sets the address the request comes from, which is what AdminAddresses is compared with. Left
    // empty, the system picks it.
    call.LocalAddress = aFrom;
    if (aMethod == "POST")
      call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
    return quillet::test::Http(call);
  }
  // Every call is a request too and is counted under the environment "metrics", which is why the
  // journey test can expect that sample to rise.
  std::map<std::string, double> Metrics() {
    const HttpAnswer answer = quillet::test::HttpGet(fServer.Url("/metrics/"));
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    return Samples(answer.Body);
  }

  NavSim fNav;
  Quillet fServer{fNav.BaseURL()};
  Terminal fTerminal{fServer};
};

TEST_F(Monitoring, MetricsMoveWithAJourney) {
  const auto before = Metrics();
  // The wrong password leaves this terminal with a session that is not logged in. It is the one
  // "anonymous" session among the gauges below.
  Terminal refused(fServer);
  refused.LogIn("Lager", "LAGER", "falsch");
  fTerminal.LogIn("Lager", "LAGER", "lager");
  fTerminal.Get("/Lager/WE/");
  fTerminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  fTerminal.Post("/Lager/WE/", "back="); // the same prompt again: spoken from the cache
  const auto after = Metrics();

  const std::string lager = "environment=\"Lager\"";
  // The smallest rise the journey must cause. Both logins ask for Companies (2), but only the
  // accepted one goes on to SessionInit and AppsGet (1 each), and the refused one is the "auth"
  // error. The three requests to /Lager/WE/ make three AppRequest calls. The seven timed requests
  // are the six with status 200 and the one with 302.
  const struct {
    std::string Sample;
    double AtLeast; // the rise from before to after
  } moved[] = {
      {"quillet_requests_total{" + lager + ",status=\"200\"}", 6},
      {"quillet_requests_total{" + lager + ",status=\"302\"}", 1},
      {"quillet_request_duration_seconds_count{" + lager + "}", 7},
      {"quillet_nav_call_duration_seconds_count{" + lager + ",operation=\"Companies\"}", 2},
      {"quillet_nav_call_duration_seconds_count{" + lager + ",operation=\"SessionInit\"}", 1},
      {"quillet_nav_call_duration_seconds_count{" + lager + ",operation=\"AppsGet\"}", 1},
      {"quillet_nav_call_duration_seconds_count{" + lager + ",operation=\"AppRequest\"}", 3},
      {"quillet_nav_errors_total{" + lager + ",kind=\"auth\"}", 1},
      {"quillet_speech_cache_misses_total", 1},
      {"quillet_speech_cache_hits_total", 1},
      {"quillet_requests_total{environment=\"metrics\",status=\"200\"}", 1},
  };
  for (const auto& m : moved) {
    ASSERT_TRUE(after.contains(m.Sample)) << m.Sample;
    // A sample that did not exist at the first reading counts as 0, since a label pair may appear
    // only with its first event.
    const double was = before.contains(m.Sample) ? before.at(m.Sample) : 0;
    EXPECT_GE(after.at(m.Sample) - was, m.AtLeast) << m.Sample;
  }
  // These are compared exactly, as they stand after the journey. The entries with 0 also check
  // that a sample is listed for an environment nobody used and for a kind of error that did not
  // happen.
  const struct {
    std::string Sample;
    double Value;
  } gauges[] = {
      {"quillet_sessions{" + lager + ",state=\"logged_in\"}", 1},
      {"quillet_sessions{" + lager + ",state=\"anonymous\"}", 1},
      {"quillet_sessions{environment=\"Versand\",state=\"logged_in\"}", 0},
      {"quillet_connections_open", 1}, // the scrape's own
      {"quillet_build_info{version=\"1.12.0\"}", 1},
      {"quillet_nav_errors_total{" + lager + ",kind=\"timeout\"}", 0},
  };
  for (const auto& g : gauges) {
    ASSERT_TRUE(after.contains(g.Sample)) << g.Sample;
    EXPECT_EQ(after.at(g.Sample), g.Value) << g.Sample;
  }
  EXPECT_GE(after.at("quillet_generated_files"), 1); // the spoken prompt's file
  EXPECT_GT(after.at("quillet_generated_bytes"), 1000);
}

// Finds the histograms by their "_count" samples and checks each from its own numbers, so it needs
// no knowledge of how long the requests took.
TEST_F(Monitoring, HistogramBucketsAndSumsAgree) {
  fTerminal.LogIn("Lager", "LAGER", "lager");
  fTerminal.Get("/Lager/WE/");
  const auto samples = Metrics();
  int histograms = 0;
  for (const auto& [name, count] : samples) {
    const auto suffix = name.find("_count{");
    if (suffix == std::string::npos)
      continue;
    ++histograms;
    const std::string family = name.substr(0, suffix);
    // "_count{" has 7 characters, and the 8 also drops the closing brace. For x_count{a="b"}, 14
    // characters long with the suffix at 1, the family is x and the labels are the 5 characters
    // a="b".
    const std::string labels = name.substr(suffix + 7, name.size() - suffix - 8);
    // Every observation lies above the bucket below its own and at most at its own bound, so
    // the sum lies between the bounds the buckets give it.
    const std::vector<double> bounds{0, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
    const std::vector<std::string> texts{"0.005", "0.01", "0.025", "0.05", "0.1", "0.25",
                                         "0.5",   "1",    "2.5",   "5",    "10",  "+Inf"};
    double previous = 0, lowest = 0, highest = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string bucket = family + "_bucket{" + labels + ",le=\"" + texts[i] + "\"}";
      ASSERT_TRUE(samples.contains(bucket)) << bucket;
      // Buckets are cumulative, so the one before is subtracted. With 3 at 0.005 and 5 at 0.01,
      // two observations lie between these bounds and add 0.01 to lowest and 0.02 to highest.
      const double inBucket = samples.at(bucket) - previous;
      EXPECT_GE(inBucket, 0) << bucket;
      lowest += inBucket * bounds[i];
      // For +Inf a bound of 1e9 seconds takes the place of the missing one, far above the duration
      // of any request here.
      highest += i + 1 < bounds.size() ? inBucket * bounds[i + 1] : inBucket * 1e9;
      previous = samples.at(bucket);
    }
    EXPECT_EQ(previous, count) << name; // +Inf holds every observation
    const double sum = samples.at(family + "_sum{" + labels + "}");
    // The sum may be 0 only where nothing was observed.
    EXPECT_EQ(sum > 0, count > 0) << name;
    EXPECT_GE(sum, lowest) << name;
    EXPECT_LE(sum, highest) << name;
  }
  // Guards the loop itself: if no name matched, none of the checks above would have run.
  EXPECT_GE(histograms, 5);
}

TEST_F(Monitoring, AdminPageShowsTheTerminalAndAbmeldenEndsItsLogin) {
  fTerminal.LogIn("Lager", "LAGER", "lager");
  fTerminal.Get("/Lager/WE/");
  const std::string id = fTerminal.Cookie("/Lager/");
  const std::string protectedPassword =
      IniValue(fServer.SessionFileWith("Lager", "Username=LAGER"), "Session0", "Password");
  // An empty text is part of every text, so the check below that the page does not contain the
  // password would fail without telling why.
  ASSERT_FALSE(protectedPassword.empty());

  const HttpAnswer page = Admin("GET");
  ASSERT_EQ(page.Status, 200);
  EXPECT_EQ(page.Header("refresh"), "10; url=/admin/");
  EXPECT_EQ(page.Header("cache-control"), "no-cache");
  EXPECT_EQ(page.Header("x-frame-options"), "DENY");
  // Header() gives one value, so the count is what shows that the header is sent only once.
  EXPECT_EQ(page.Headers.count("x-frame-options"), 1u);
  EXPECT_EQ(page.Header("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_THAT(page.Body, HasSubstr("<title>Terminalübersicht</title>"));
  // The page shows the first 8 characters of the session identifier. The whole one would be enough
  // to take over the session and must not appear, as checked below.
  EXPECT_THAT(page.Body, HasSubstr("<td>" + id.substr(0, 8) + "</td><td>LAGER</td>"));
  EXPECT_THAT(page.Body, HasSubstr("<td>WE: Wareneingang</td>"));
  EXPECT_THAT(page.Body, HasSubstr("<td>AppRequest, "));
  EXPECT_THAT(page.Body, HasSubstr("<td>127.0.0.1</td>"));
  EXPECT_THAT(page.Body, Not(HasSubstr(id)));
  EXPECT_THAT(page.Body, Not(HasSubstr(protectedPassword)));
  EXPECT_THAT(page.Body, Not(HasSubstr(">lager<")));
  // The button does not name the session but carries a handle of its own, in the form
  // logout[handle]. Together with the page's token it makes up the form that is posted below.
  const std::string handle = Between(page.Body, "name=\"logout[", "]\"");
  const std::string token = Between(page.Body, "name=\"token\" value=\"", "\"");
  ASSERT_EQ(handle.size(), 32u);
  ASSERT_EQ(token.size(), 32u);

  // Without the page's token (another site's form), or with a made-up one: refused.
  for (const std::string& form : {"logout%5B" + handle + "%5D=",
                                  "logout%5B" + handle + "%5D=&token=" + std::string(32, 'A')}) {
    const HttpAnswer refused = Admin("POST", form);
    EXPECT_EQ(refused.Status, 403) << form;
    EXPECT_THAT(refused.Body, HasSubstr("Abgelehnt")) << form;
  }
  // Both refused forms named a valid handle, so the terminal must still be logged in and NAV must
  // not have been told to close its session.
  EXPECT_THAT(fTerminal.Get("/Lager/WE/").Body, HasSubstr("<title>Lager - WE</title>"));
  EXPECT_THAT(fNav.Log(), Not(HasSubstr("navsim: SessionClose")));

  // With the right token the logout reaches every place that knew the login: NAV closes its
  // session, the terminal is back at the login page, and the session file forgets user and
  // password.
  const HttpAnswer done = Admin("POST", "token=" + token + "&logout%5B" + handle + "%5D=");
  EXPECT_EQ(done.Status, 200);
  EXPECT_THAT(done.Body, HasSubstr("ist abgemeldet."));
  EXPECT_THAT(fNav.Log(), HasSubstr("navsim: SessionClose user=LAGER"));
  EXPECT_THAT(fTerminal.Get("/Lager/WE/").Body, HasSubstr("<title>Anmeldung</title>"));
  const std::string file = fServer.SessionFileWithout("Lager", "Username=LAGER");
  EXPECT_EQ(IniValue(file, "Session0", "Username"), "");
  EXPECT_EQ(IniValue(file, "Session0", "Password"), "");
  EXPECT_THAT(Admin("GET").Body, Not(HasSubstr("name=\"logout[")));
}

TEST_F(Monitoring, OverviewListsTheMostRecentRequestFirst) {
  Terminal second(fServer);
  fTerminal.LogIn("Lager", "LAGER", "lager");
  second.Get("/Lager/");
  // Compares where the two rows stand on the page. A missing row is found at npos, behind
  // everything else, which would give the same answer each time; the alternating expectations
  // below would then fail.
  const auto order = [this] {
    const std::string page = Admin("GET").Body;
    return page.find("<td>LAGER</td>") < page.find("<td>nicht angemeldet</td>");
  };
  EXPECT_FALSE(order()); // the second terminal asked last
  fTerminal.Get("/Lager/");
  EXPECT_TRUE(order());
  second.Get("/Lager/");
  EXPECT_FALSE(order());
}

TEST_F(Monitoring, OtherAddressesGet403AndCreateNothing) {
  // Counts the entries of the server's folder before and after, to show that refused requests
  // leave no file behind.
  const auto filesBefore = std::distance(std::filesystem::directory_iterator(fServer.TempPath()),
                                         std::filesystem::directory_iterator());
  for (const std::string path : {"/metrics/", "/admin/"})
    for (const std::string method : {"GET", "POST"}) {
      quillet::test::HttpCall call;
      call.Method = method;
      call.Url = fServer.Url(path);
      call.LocalAddress = "127.0.0.2";
      const HttpAnswer answer = quillet::test::Http(call);
      EXPECT_EQ(answer.Status, 403) << method << " " << path;
      EXPECT_EQ(answer.Header("set-cookie"), "") << method << " " << path;
      EXPECT_THAT(answer.Body, Not(HasSubstr("quillet_"))) << method << " " << path;
    }
  const auto filesAfter = std::distance(std::filesystem::directory_iterator(fServer.TempPath()),
                                        std::filesystem::directory_iterator());
  EXPECT_EQ(filesAfter, filesBefore);
}

// A value with a character XML cannot carry never reaches NAV: it counts as refused input, not
// as a NAV error, on /metrics/ and on /admin/.
TEST_F(Monitoring, AValueRefusedBeforeNavIsRefusedInput) {
  fTerminal.LogIn("Lager", "LAGER", "lager");
  fTerminal.Get("/Lager/WE/");
  // The values decode to B followed by NUL, by the escape character and by U+FFFE. XML 1.0 allows
  // none of the three, not even as a character reference.
  for (const char* value : {"B%00", "B%1B", "B%EF%BF%BE"}) {
    const HttpAnswer page = fTerminal.Post("/Lager/WE/", std::string("beleg=") + value + "&ok=");
    EXPECT_THAT(page.Body, HasSubstr("nicht an NAV gesendet werden")) << value;
  }
  const auto samples = Metrics();
  // Exactly one refused input for each of the three values.
  EXPECT_EQ(samples.at("quillet_refused_inputs_total{environment=\"Lager\"}"), 3);
  for (const std::string kind : {"unreachable", "timeout", "http", "fault", "auth"})
    EXPECT_EQ(samples.at("quillet_nav_errors_total{environment=\"Lager\",kind=\"" + kind + "\"}"),
              0)
        << kind;
  const std::string overview = Admin("GET").Body;
  EXPECT_THAT(overview, HasSubstr("Eingabe abgelehnt"));
  EXPECT_THAT(overview, Not(HasSubstr("HTTP-Fehler")));
}

TEST(MonitoringNavErrors, EachFailureCountsUnderItsKind) {
  // Each case makes NAV fail in one way and names the kind it must be counted under. An answer
  // that is not XML counts as "http", just like status 500. In the last case the latency of 1500
  // is longer than NAVTimeout=1 allows.
  const struct {
    std::vector<std::string> NavArguments;
    std::string Common;
    std::string Kind;
  } cases[] = {
      {{"--fault", "http500", "--fault-operation", "AppsGet"}, "", "http"},
      {{"--fault", "notxml", "--fault-operation", "AppsGet"}, "", "http"},
      {{"--fault", "soapfault", "--fault-operation", "AppsGet"}, "", "fault"},
      {{"--fault", "unauthorized", "--fault-operation", "AppsGet"}, "", "auth"},
      {{"--auth", "kerberos"}, "", "auth"}, // a Kerberos-only NAV cannot take the credentials
      {{"--fault", "drop"}, "", "unreachable"},
      {{"--latency", "1500"}, "NAVTimeout=1\r\n", "timeout"},
  };
  for (const auto& c : cases) {
    NavSim nav(c.NavArguments);
    Quillet server(nav.BaseURL(), c.Common);
    Terminal terminal(server);
    // The page is ignored, because the login only serves to provoke the failure.
    terminal.LogIn("Lager", "LAGER", "lager");
    const auto samples = Samples(quillet::test::HttpGet(server.Url("/metrics/")).Body);
    for (const std::string kind : {"unreachable", "timeout", "http", "fault", "auth"}) {
      const std::string name =
          "quillet_nav_errors_total{environment=\"Lager\",kind=\"" + kind + "\"}";
      ASSERT_TRUE(samples.contains(name)) << name;
      // The two sides are equal only if the expected kind has counted and the other four are still
      // 0. The message prints the second argument of the simulator, so every case needs at least
      // two.
      EXPECT_EQ(samples.at(name) > 0, kind == c.Kind) << c.NavArguments[1] << " " << name;
    }
    server.Stop();
  }
}

TEST(MonitoringAddresses, AdminAddressesNameWhoMayLook) {
  NavSim nav;
  const struct {
    std::string Setting;
    std::string From;
    long Status;
  } cases[] = {
      {"AdminAddresses=127.0.0.2/32\r\n", "127.0.0.1", 403},
      {"AdminAddresses=127.0.0.2/32\r\n", "127.0.0.2", 200},
      {"AdminAddresses=127.0.0.0/8, ::1\r\n", "127.0.0.3", 200},
      {"AdminAddresses=\r\n", "127.0.0.1", 403}, // empty: no one
  };
  for (const auto& c : cases) {
    // The setting is given at the start, so every case runs a server of its own. The simulator is
    // shared, as no case logs in.
    Quillet server(nav.BaseURL(), c.Setting);
    quillet::test::HttpCall call;
    call.Url = server.Url("/metrics/");
    call.LocalAddress = c.From;
    EXPECT_EQ(quillet::test::Http(call).Status, c.Status) << c.Setting << c.From;
    server.Stop();
  }
}

} // namespace
} // namespace quillet::app::test
