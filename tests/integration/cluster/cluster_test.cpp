// Several servers behind HAProxy share their terminals' sessions in Redis: losing a server, Redis
// or restarting every server in turn costs a terminal at most a repeated Enter, never a login, a
// lost scan or a double booking.
#include "cluster_fixture.h"
#include "support/echoing_nav.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace quillet::cluster::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// How a terminal's step ended after as many repetitions as it took.
enum TOutcome { oBooked, oUnknown, oFailed };

struct TStepResult {
  TOutcome Outcome = oFailed;
  int Attempts = 0;
  std::string Trouble; // the last answer that was not a page of the step
};

// One input and, while the answer is an error of the way (HAProxy's 502 or 503, a busy
// terminal, no answer at all), its repetition, as a user presses Enter again.
TStepResult StepUntilAnswered(Terminal& aTerminal, const std::string& aValue) {
  TStepResult result;
  for (result.Attempts = 1; result.Attempts <= 40; ++result.Attempts) {
    try {
      const HttpAnswer answer = result.Attempts == 1 ? aTerminal.Step(aValue) : aTerminal.Repeat();
      if (answer.Body.find(kLoginForm) != std::string::npos) {
        result.Trouble = "a login page: " + answer.Body;
        return result;
      }
      if (answer.Status == 200 && answer.Body.find(">" + aValue + "<") != std::string::npos) {
        result.Outcome = oBooked;
        return result;
      }
      if (answer.Status == 200 && answer.Body.find(kOutcomeUnknown) != std::string::npos) {
        result.Outcome = oUnknown;
        return result;
      }
      result.Trouble = std::to_string(answer.Status) + " " + answer.Body.substr(0, 300);
    } catch (const std::exception& e) {
      result.Trouble = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return result;
}

std::string ValueOf(int aTerminal, int aStep) {
  return "T" + std::to_string(aTerminal) + "S" + std::to_string(aStep);
}

// The simulator ran the step with aValue this often.
int Bookings(const std::string& aNavLog, const std::string& aValue) {
  return Count(aNavLog, " values=menge=" + aValue + "&ok=\n");
}

TEST(Cluster, FiftyTerminalsKeepWorkingWhenAServerIsKilledInTheMiddle) {
  constexpr int kTerminals = 50;
  constexpr int kSteps = 6;
  Cluster cluster(3, true);
  std::vector<std::unique_ptr<Terminal>> terminals;
  for (int i = 0; i < kTerminals; ++i)
    terminals.push_back(std::make_unique<Terminal>(cluster.ProxyURL()));

  std::atomic<int> stepsDone{0};
  std::atomic<int> settled{0}; // terminals that opened the app, or failed to
  std::mutex lock;
  std::vector<std::string> failures;
  std::vector<std::pair<std::string, TOutcome>> outcomes;
  std::vector<std::thread> threads;
  for (int i = 0; i < kTerminals; ++i)
    threads.emplace_back([&, i] {
      try {
        terminals[i]->LogInAndOpenApp();
        ++settled;
      } catch (const std::exception& e) {
        ++settled;
        const std::lock_guard guard(lock);
        failures.push_back("terminal " + std::to_string(i) + ": " + e.what());
        return;
      }
      for (int step = 0; step < kSteps; ++step) {
        const std::string value = ValueOf(i, step);
        const TStepResult result = StepUntilAnswered(*terminals[i], value);
        ++stepsDone;
        const std::lock_guard guard(lock);
        outcomes.emplace_back(value, result.Outcome);
        if (result.Outcome == oFailed) {
          failures.push_back(value + ": " + result.Trouble);
          return;
        }
      }
    });
  // The kill comes while the terminals are busy stepping, once every one of them has logged in
  // (a slow start, under a sanitizer for instance, must not put a login in the kill's way).
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((settled.load() < kTerminals || stepsDone.load() < kTerminals * 2) &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cluster.KillServer(1);
  for (std::thread& thread : threads)
    thread.join();

  EXPECT_THAT(failures, testing::IsEmpty());
  EXPECT_EQ(outcomes.size(), static_cast<std::size_t>(kTerminals * kSteps));
  const std::string log = cluster.Nav().Log();
  int unknown = 0;
  for (const auto& [value, outcome] : outcomes) {
    SCOPED_TRACE(value);
    // A step the terminal saw booked ran once; one whose outcome it was told is unknown ran at
    // most once.
    if (outcome == oBooked)
      EXPECT_EQ(Bookings(log, value), 1);
    else
      EXPECT_LE(Bookings(log, value), 1);
    unknown += outcome == oUnknown ? 1 : 0;
  }
  // Only a step that was on its way on the killed server can have an unknown outcome.
  EXPECT_LE(unknown, kTerminals);

  // Every terminal, wherever it was served, is listed on a surviving server's overview.
  const HttpAnswer admin = quillet::test::HttpGet(cluster.ServerURL(0) + "/admin/");
  EXPECT_EQ(admin.Status, 200);
  EXPECT_EQ(Count(admin.Body, "Abmelden</button>"), kTerminals) << admin.Body;
}

// Whatever the terminal fetches before (its page again, as Back or a reload does), a re-post
// that finds the form went to NAV is told so and never reaches NAV twice.
TEST(Cluster, ARepostAfterTheServerDiedBeforeAnsweringIsToldTheOutcomeIsUnknown) {
  // What the terminal sends the other server before its re-post, given the page before the
  // current one.
  const struct {
    const char* Name;
    std::function<void(Terminal&, const std::string& aOlderPage)> Before;
  } cases[] = {
      {"Enter again", [](Terminal&, const std::string&) {}},
      {"Back to the page, then Enter",
       [](Terminal& aTerminal, const std::string&) {
         const HttpAnswer page = aTerminal.Get("/Lager/ZAEHL/");
         EXPECT_EQ(page.Status, 200);
         EXPECT_THAT(page.Body, HasSubstr(">A1<"));
       }},
      {"a post from an older page, then Enter on the current one",
       [](Terminal& aTerminal, const std::string& aOlderPage) {
         const HttpAnswer stale = aTerminal.Post(
             "/Lager/ZAEHL/", "menge=ALT&ok=&system-page-token=" + TokenOf(aOlderPage));
         EXPECT_EQ(stale.Status, 302);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Cluster cluster(2, false, true);
    Terminal terminal(cluster.ServerURL(0));
    terminal.LogInAndOpenApp();
    const std::string older = terminal.LastPage();
    ASSERT_THAT(terminal.Step("A1").Body, HasSubstr(">A1<"));

    // NAV runs the step, its answer is held back, and the server dies meanwhile.
    cluster.Relay().Arm(quillet::test::FaultyRelay::frLate, "AppRequest");
    std::thread first([&terminal] {
      try {
        terminal.Step("A2");
      } catch (const std::exception&) {
        // the server died: no answer
      }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Bookings(cluster.Nav().Log(), "A2") == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Bookings(cluster.Nav().Log(), "A2"), 1);
    cluster.KillServer(0);
    first.join();

    // The user presses Enter again; the load balancer sends it to the other server.
    terminal.SetBaseURL(cluster.ServerURL(1));
    c.Before(terminal, older);
    const HttpAnswer again = terminal.Repeat();
    EXPECT_EQ(again.Status, 200);
    EXPECT_THAT(again.Body, HasSubstr(kOutcomeUnknown));
    EXPECT_THAT(again.Body, Not(HasSubstr(kLoginForm)));
    EXPECT_EQ(Bookings(cluster.Nav().Log(), "A2"), 1) << cluster.Nav().Log();

    // The next input goes on as usual.
    cluster.Relay().AwaitSpoiledExchange(std::chrono::seconds(10));
    EXPECT_THAT(terminal.Step("A3").Body, HasSubstr(">A3<"));
    EXPECT_EQ(Bookings(cluster.Nav().Log(), "A3"), 1);
    EXPECT_EQ(Bookings(cluster.Nav().Log(), "A2"), 1);
    EXPECT_EQ(Bookings(cluster.Nav().Log(), "ALT"), 0);
  }
}

// A NAV that gives every login the same session: whichever server a terminal logs in on, another
// user's login with it is refused, and the same user's second terminal shares it.
TEST(Cluster, ANavSessionOfAnotherUsersLoginOnAnotherServerIsRefused) {
  quillet::test::EchoingNav nav;
  Cluster cluster(2, false, false, nav.BaseURL());
  const auto logIn = [](Terminal& aTerminal, const std::string& aUser) {
    aTerminal.Get("/Lager/");
    return aTerminal.Post("/Lager/", "user=" + aUser + "&password=geheim&login=");
  };
  Terminal first(cluster.ServerURL(0));
  EXPECT_THAT(logIn(first, "LAGER").Header("location"), HasSubstr("/Lager/?after-login"));

  Terminal second(cluster.ServerURL(1));
  const HttpAnswer refused = logIn(second, "STAPLER");
  EXPECT_EQ(refused.Status, 200);
  EXPECT_THAT(refused.Body, HasSubstr("<div class=\"error\">Die Antwort von NAV ist nicht "
                                      "verwendbar. Bitte erneut versuchen;"))
      << refused.Body;

  Terminal third(cluster.ServerURL(1));
  EXPECT_THAT(logIn(third, "lager").Header("location"), HasSubstr("/Lager/?after-login"));
}

TEST(Cluster, TerminalsWorkAgainWithoutLoginAfterRedisWasStoppedForTenSeconds) {
  Cluster cluster(3, true);
  std::vector<std::unique_ptr<Terminal>> terminals;
  for (std::size_t i = 0; i < 6; ++i) {
    terminals.push_back(std::make_unique<Terminal>(cluster.ServerURL(i % 3)));
    terminals.back()->LogInAndOpenApp();
    ASSERT_THAT(terminals.back()->Step(ValueOf(static_cast<int>(i), 0)).Body,
                HasSubstr(">" + ValueOf(static_cast<int>(i), 0) + "<"));
  }

  cluster.Redis().Stop();
  const auto stopped = std::chrono::steady_clock::now();
  int step = 1;
  while (std::chrono::steady_clock::now() - stopped < std::chrono::seconds(10)) {
    for (std::size_t i = 0; i < terminals.size(); ++i) {
      SCOPED_TRACE(i);
      const auto start = std::chrono::steady_clock::now();
      const HttpAnswer answer = terminals[i]->Step(ValueOf(static_cast<int>(i), step));
      EXPECT_EQ(answer.Status, 503);
      EXPECT_THAT(answer.Body, HasSubstr(kStoreUnreachable));
      // Never stuck beyond the store's time-out.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    for (std::size_t server = 0; server < 3; ++server)
      EXPECT_EQ(quillet::test::HttpGet(cluster.ServerURL(server) + "/health/").Status, 503);
    // Behind HAProxy, which has taken every server out, a terminal gets the German page too.
    const HttpAnswer proxied = quillet::test::HttpGet(cluster.ProxyURL() + "/Lager/");
    if (std::chrono::steady_clock::now() - stopped > std::chrono::seconds(2)) {
      EXPECT_EQ(proxied.Status, 503);
      EXPECT_THAT(proxied.Body, HasSubstr("Quillet ist gerade nicht erreichbar."));
    }
    // The overview says why it shows no terminals.
    const HttpAnswer admin = quillet::test::HttpGet(cluster.ServerURL(0) + "/admin/");
    EXPECT_EQ(admin.Status, 503);
    EXPECT_THAT(admin.Body, HasSubstr("Der Sitzungsspeicher ist nicht erreichbar"));
    // The reason, with Redis's address, is for the log only.
    EXPECT_THAT(admin.Body, Not(HasSubstr(":" + std::to_string(cluster.Redis().Port()))));
    ++step;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  cluster.Redis().Start();
  for (std::size_t server = 0; server < 3; ++server)
    EXPECT_TRUE(cluster.WaitForHealth(server, 200)) << cluster.Output(server);
  const std::string navLog = cluster.Nav().Log();
  for (std::size_t i = 0; i < terminals.size(); ++i) {
    SCOPED_TRACE(i);
    // None of the refused inputs reached NAV.
    for (int refused = 1; refused < step; ++refused)
      EXPECT_EQ(Bookings(navLog, ValueOf(static_cast<int>(i), refused)), 0);
    const std::string value = ValueOf(static_cast<int>(i), 100);
    const HttpAnswer answer = terminals[i]->Step(value);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_THAT(answer.Body, HasSubstr(">" + value + "<"));
    EXPECT_THAT(answer.Body, Not(HasSubstr(kLoginForm)));
  }
}

TEST(Cluster, ARollingRestartUnderSteadyLoadShowsNoTerminalAnError) {
  constexpr int kTerminals = 12;
  Cluster cluster(3, true);
  std::vector<std::unique_ptr<Terminal>> terminals;
  for (int i = 0; i < kTerminals; ++i) {
    terminals.push_back(std::make_unique<Terminal>(cluster.ProxyURL()));
    terminals.back()->LogInAndOpenApp();
  }
  std::atomic<bool> done{false};
  std::mutex lock;
  std::vector<std::string> errors;
  std::atomic<int> steps{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kTerminals; ++i)
    threads.emplace_back([&, i] {
      for (int step = 0; !done.load(); ++step) {
        const std::string value = ValueOf(i, step);
        std::string error;
        try {
          const HttpAnswer answer = terminals[i]->Step(value);
          if (answer.Status != 200 || answer.Body.find(">" + value + "<") == std::string::npos)
            error = std::to_string(answer.Status) + " " + answer.Body.substr(0, 300);
        } catch (const std::exception& e) {
          error = e.what();
        }
        ++steps;
        if (!error.empty()) {
          const std::lock_guard guard(lock);
          errors.push_back(value + ": " + error);
          return;
        }
      }
    });
  // As the README's rolling update has it: drain the server in HAProxy, stop it, start it, and
  // let HAProxy send it requests again once its /health/ answers.
  for (std::size_t server = 0; server < 3; ++server) {
    cluster.Proxy().SetServerState(server, "drain");
    ASSERT_TRUE(cluster.Proxy().WaitUntilIdle(server));
    cluster.RestartServer(server);
    ASSERT_TRUE(cluster.WaitForHealth(server, 200));
    cluster.Proxy().SetServerState(server, "ready");
    // HAProxy takes it back after two good checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  done = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_THAT(errors, testing::IsEmpty());
  EXPECT_GT(steps.load(), kTerminals * 3);
}

std::string Between(const std::string& aText, const std::string& aBefore,
                    const std::string& aAfter) {
  const auto from = aText.find(aBefore);
  if (from == std::string::npos)
    return {};
  const auto start = from + aBefore.size();
  return aText.substr(start, aText.find(aAfter, start) - start);
}

TEST(Cluster, AbmeldenOnOneServerEndsTheLoginOfATerminalServedByAnother) {
  Cluster cluster(2, false);
  Terminal terminal(cluster.ServerURL(0));
  terminal.LogInAndOpenApp();
  ASSERT_THAT(terminal.Step("L1").Body, HasSubstr(">L1<"));

  const HttpAnswer page = quillet::test::HttpGet(cluster.ServerURL(1) + "/admin/");
  ASSERT_EQ(page.Status, 200);
  // What the terminal did last on the other server is shown here too.
  EXPECT_THAT(page.Body, HasSubstr("<td>LAGER</td>"));
  EXPECT_THAT(page.Body, HasSubstr("<td>127.0.0.1</td>"));
  const std::string handle = Between(page.Body, "name=\"logout[", "]\"");
  const std::string token = Between(page.Body, "name=\"token\" value=\"", "\"");
  ASSERT_EQ(handle.size(), 32u) << page.Body;

  const HttpAnswer done = quillet::test::HttpPostForm(
      cluster.ServerURL(1) + "/admin/", "token=" + token + "&logout%5B" + handle + "%5D=");
  EXPECT_EQ(done.Status, 200);
  EXPECT_THAT(done.Body, HasSubstr("ist abgemeldet."));
  EXPECT_THAT(cluster.Nav().Log(), HasSubstr("navsim: SessionClose user=LAGER"));
  // The server that served the terminal knows it at once.
  EXPECT_THAT(terminal.Get("/Lager/ZAEHL/").Body, HasSubstr(kLoginForm));
  EXPECT_THAT(quillet::test::HttpGet(cluster.ServerURL(0) + "/admin/").Body,
              Not(HasSubstr("name=\"logout[")));
}

TEST(Cluster, AServerStartsWhileRedisIsDownAndServesOnceItAnswers) {
  Cluster cluster(1, false);
  cluster.Redis().Stop();
  cluster.RestartServer(0);
  EXPECT_TRUE(cluster.WaitForHealth(0, 503));
  const HttpAnswer health = quillet::test::HttpGet(cluster.ServerURL(0) + "/health/");
  EXPECT_THAT(health.Body, HasSubstr("session store of Lager"));
  Terminal terminal(cluster.ServerURL(0));
  EXPECT_THROW(terminal.LogInAndOpenApp(), std::runtime_error);

  cluster.Redis().Start();
  EXPECT_TRUE(cluster.WaitForHealth(0, 200)) << cluster.Output(0);
  terminal.LogInAndOpenApp();
  EXPECT_THAT(terminal.Step("R1").Body, HasSubstr(">R1<"));
}

TEST(Cluster, TheJumpWithTheLoginAndTheCookieCheckWorkAcrossServers) {
  Cluster cluster(2, false);
  Terminal lager(cluster.ServerURL(0));
  lager.LogInAndOpenApp();
  // The jump to "Versand" with the login: its one-time token is redeemed by the other server.
  const HttpAnswer jump = lager.Post("/Lager/ZAEHL/", "system-env-redirect-share-login=Versand&"
                                                      "system-page-token=" +
                                                          TokenOf(lager.LastPage()));
  ASSERT_EQ(jump.Status, 302);
  Terminal versand(cluster.ServerURL(1));
  const HttpAnswer list = versand.Follow(jump);
  EXPECT_THAT(list.Body, HasSubstr("1 - Z&auml;hlen"));
  EXPECT_THAT(list.Body, Not(HasSubstr(kLoginForm)));

  // A device without cookies: the redirect after its login reaches the other server without the
  // cookie, and that login ends at once.
  Terminal cookieless(cluster.ServerURL(0));
  const HttpAnswer login = cookieless.Get("/Lager/");
  const HttpAnswer redirect = cookieless.Post(
      "/Lager/", "user=LAGER&password=lager&login=&system-page-token=" + TokenOf(login.Body));
  ASSERT_EQ(redirect.Status, 302);
  const int closed = Count(cluster.Nav().Log(), "navsim: SessionClose");
  cookieless.DropCookie();
  cookieless.SetBaseURL(cluster.ServerURL(1));
  const HttpAnswer refused = cookieless.Follow(redirect);
  EXPECT_THAT(refused.Body, HasSubstr("nimmt keine Cookies an"));
  EXPECT_EQ(Count(cluster.Nav().Log(), "navsim: SessionClose"), closed + 1);
}

TEST(Cluster, AGeneratedFileAPageNamesIsAnsweredByEveryServer) {
  Cluster cluster(2, false);
  Terminal terminal(cluster.ServerURL(0));
  terminal.LogInAndOpenApp("Versand", "SPRICH");
  const std::string page = terminal.LastPage();
  const auto at = page.find("/t/");
  ASSERT_NE(at, std::string::npos) << page;
  const std::string url = page.substr(at, page.find('"', at) - at);
  ASSERT_THAT(url, testing::EndsWith(".wav"));

  const HttpAnswer made = quillet::test::HttpGet(cluster.ServerURL(0) + url);
  const HttpAnswer fetched = quillet::test::HttpGet(cluster.ServerURL(1) + url);
  EXPECT_EQ(made.Status, 200);
  EXPECT_GT(made.Body.size(), 1000u);
  EXPECT_EQ(fetched.Status, 200);
  EXPECT_EQ(fetched.Body, made.Body);
  EXPECT_EQ(fetched.Header("content-type"), made.Header("content-type"));
  EXPECT_EQ(fetched.Header("cache-control"), made.Header("cache-control"));

  // The same text spoken on the other server gets the same name: it is made once for the site.
  Terminal other(cluster.ServerURL(1));
  other.LogInAndOpenApp("Versand", "SPRICH");
  EXPECT_THAT(other.LastPage(), HasSubstr(url));

  // A name no server made is not found on any.
  std::string unknown = url;
  unknown[3] = unknown[3] == '0' ? '1' : '0';
  EXPECT_EQ(quillet::test::HttpGet(cluster.ServerURL(1) + unknown).Status, 404);
}

} // namespace
} // namespace quillet::cluster::test
