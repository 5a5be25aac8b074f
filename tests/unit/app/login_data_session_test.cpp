/*
 * Checks the session store and its INI file: the tests fill a store through NewSession, then save
 * and load it in a temporary folder, or let it remove sessions by age (DeleteOldSessions) and by
 * number (MakeRoom). Sessions are shared objects that can change while the store holds them, so a
 * test that changes an ID calls Update before it looks the session up again. Both ways of removal
 * pass over a session held through Use. Passwords come in two forms: LogIn takes the protected
 * one, SetPasswordPlain the readable one.
 */
#include "app/login_data_session.h"
#include "app/password_scrambling.h"
#include "config/ini_file.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

namespace quillet::app {
namespace {

using quillet::test::ReadFile;

using namespace std::chrono_literals;

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns and a test loads it. Binary mode keeps each \r\n as written.
void WriteFile(const std::filesystem::path& aFile, const std::string& aText) {
  std::ofstream(aFile, std::ios::binary) << aText;
}

// The ID is set before Add, so Find knows the session by it from the start. A later change of the
// ID reaches Find only through Update.
std::shared_ptr<TLoginDataSession> NewSession(TLoginDataSessions& aStore, const std::string& aID,
                                              env::TDateTime aCreatedAt) {
  auto session = std::static_pointer_cast<TLoginDataSession>(aStore.NewSession());
  session->SetID(aID);
  session->SetCreatedAt(aCreatedAt);
  aStore.Add(session);
  return session;
}

// For texts that must be dates: value() throws on any other, so a mistyped date fails the test
// instead of giving a wrong time.
env::TDateTime At(const char* aText) {
  return env::TextToDateTime(aText).value();
}

// Compares the whole file byte for byte: CRLF line ends, an empty line between sections and none
// after the last. Of three sessions two are written, hence Count=2. Neither went through LogIn, so
// no NAVSessionID line appears.
TEST(SessionFile, LayoutAndKeyOrder) {
  test::TempDir dir;
  TLoginDataSessions store(kDefaultPasswordKey);
  auto first =
      NewSession(store, "{0F8FAD5B-D9CB-469F-A165-70867728950E}", At("2026-12-14 13:05:33"));
  first->SetUsername("LAGER");
  // Four bytes become eight Base64 characters, the Password value expected below.
  first->SetPasswordPlain("abcd");
  // NAV let this one in without a password: it keeps its user name, and so its place.
  NewSession(store, "{11111111-2222-4333-8444-555555555555}", At("2026-12-13 00:00:00"))
      ->SetUsername("GAST");
  // Still at the login page: nothing worth a place in the file.
  NewSession(store, "{22222222-2222-4333-8444-555555555555}", At("2026-12-13 00:00:00"));

  const auto file = dir.Path() / "Sessions-Lager.ini";
  store.Save(file);
  EXPECT_EQ(ReadFile(file), "[Common]\r\nCount=2\r\n\r\n"
                            "[Session0]\r\nID={0F8FAD5B-D9CB-469F-A165-70867728950E}\r\n"
                            "CreatedAt=2026-12-14 13:05:33\r\nUsername=LAGER\r\n"
                            "Password=bs7GqA==\r\n\r\n"
                            "[Session1]\r\nID={11111111-2222-4333-8444-555555555555}\r\n"
                            "CreatedAt=2026-12-13 00:00:00\r\nUsername=GAST\r\nPassword=\r\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The protected passwords can be turned back into plain ones with the key, so only the owner may
  // read or write the file. The mask drops the file type bits from st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SessionFile, RoundTripThroughTheFile) {
  test::TempDir dir;
  const auto file = dir.Path() / "Sessions-X.ini";
  TLoginDataSessions store(kDefaultPasswordKey);
  auto session = NewSession(store, "{A}", At("2026-12-14 08:00:01"));
  session->SetUsername("M\xC3\xBCller");
  // Characters with a meaning in an INI file (separator, comment, section). They reach the file
  // only in the protected form, so they cannot break its lines.
  session->SetPasswordPlain("geheim=;[x]");
  store.Save(file);

  TLoginDataSessions loaded(kDefaultPasswordKey);
  loaded.Load(file);
  ASSERT_EQ(loaded.Count(), 1u);
  auto back = std::dynamic_pointer_cast<TLoginDataSession>(loaded.Find("{A}"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CreatedAt(), At("2026-12-14 08:00:01"));
  EXPECT_EQ(back->Username(), "M\xC3\xBCller");
  // The protected form must come back unchanged, and the next line checks that it still opens with
  // the key of the loading store.
  EXPECT_EQ(back->Password(), session->Password());
  EXPECT_EQ(back->GetPasswordPlain(), "geheim=;[x]");
  EXPECT_TRUE(back->LoggedIn());
}

// The cookie is the session's own identifier; NAV's session is kept beside it. Files written when
// the cookie was NAV's identifier (no NAVSessionID) keep working: that ID is the NAV session.
TEST(SessionFile, TheNavSessionIsKeptBesideTheSessionsOwnIdentifier) {
  test::TempDir dir;
  const auto file = dir.Path() / "Sessions-X.ini";
  TLoginDataSessions store(kDefaultPasswordKey);
  auto session = NewSession(store, "{LOGIN}", At("2026-12-14 08:00:01"));
  // LogIn replaces the ID {LOGIN} by {OWN} and the creation time by the login time, so the file
  // must show 08:00:02, not 08:00:01.
  session->LogIn("{OWN}", "8", "LAGER", ProtectPassword(kDefaultPasswordKey, "lager"),
                 At("2026-12-14 08:00:02"));
  store.Update(*session);
  store.Save(file);
  EXPECT_NE(ReadFile(file).find("ID={OWN}\r\nCreatedAt=2026-12-14 08:00:02\r\nNAVSessionID=8\r\n"),
            std::string::npos)
      << ReadFile(file);

  // The older layout, without NAVSessionID: loading it must give {NAV-OLD} both as the session's
  // ID and as its NAV session.
  WriteFile(dir.Path() / "old.ini",
            "[Common]\r\nCount=1\r\n[Session0]\r\nID={NAV-OLD}\r\nCreatedAt=2026-12-14 "
            "08:00:01\r\nUsername=LAGER\r\nPassword=HF+DDG4=\r\n");
  // Both files go through the same checks; only the expected identifiers differ. In the new file
  // they are two values, in the old one the same value twice.
  for (const auto& [name, id, nav] : {std::tuple{"Sessions-X.ini", "{OWN}", "8"},
                                      std::tuple{"old.ini", "{NAV-OLD}", "{NAV-OLD}"}}) {
    TLoginDataSessions loaded(kDefaultPasswordKey);
    loaded.Load(dir.Path() / name);
    auto back = std::dynamic_pointer_cast<TLoginDataSession>(loaded.Find(id));
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(back->NavSessionID(), nav) << name;
    EXPECT_TRUE(back->LoggedIn()) << name;
    EXPECT_EQ(back->GetPasswordPlain(), "lager") << name;
  }
}

// Load trusts Count for the number of sessions: with Count=3 and only two sections, the third
// session still comes into being, with an empty ID and no login. A damaged entry so costs its own
// values and not its neighbours.
TEST(SessionFile, MissingKeysAndSectionsGiveDefaults) {
  test::TempDir dir;
  const auto file = dir.Path() / "Sessions-X.ini";
  WriteFile(file, "[Common]\r\nCount=3\r\n[Session0]\r\nID={A}\r\nCreatedAt=19.11.2018 14:05:33\r\n"
                  "Username=LAGER\r\nPassword=bs7Gq\r\n"
                  "[Session1]\r\nID={B}\r\nCreatedAt=gestern\r\n");
  // One second early, so that a creation time cut to whole seconds would still pass the
  // comparisons below.
  const auto before = std::chrono::system_clock::now() - 1s;
  TLoginDataSessions store(kDefaultPasswordKey);
  store.Load(file);
  const auto items = store.Items();
  ASSERT_EQ(items.size(), 3u);
  auto s0 = std::static_pointer_cast<TLoginDataSession>(items[0]);
  EXPECT_EQ(s0->CreatedAt(), At("2018-11-19 14:05:33"));
  EXPECT_EQ(s0->Username(), "LAGER");
  EXPECT_EQ(s0->GetPasswordPlain(), "");    // 5 characters are no protected form
  EXPECT_GE(items[1]->CreatedAt(), before); // unreadable date: now
  EXPECT_EQ(items[2]->ID(), "");
  EXPECT_GE(items[2]->CreatedAt(), before);
  EXPECT_FALSE(std::static_pointer_cast<TLoginDataSession>(items[2])->LoggedIn());
  // An empty cookie value never finds the session without ID.
  EXPECT_EQ(store.Find(""), nullptr);
}

// None of the three loads may throw. A missing file gives no sessions, a Count that is no number
// gives none although a section follows, and a negative Count is taken as none.
TEST(SessionFile, MissingOrBrokenCountGivesNothing) {
  test::TempDir dir;
  TLoginDataSessions store(kDefaultPasswordKey);
  store.Load(dir.Path() / "missing.ini");
  WriteFile(dir.Path() / "a.ini", "[Common]\r\nCount=viele\r\n[Session0]\r\nID={A}\r\n");
  store.Load(dir.Path() / "a.ini");
  WriteFile(dir.Path() / "b.ini", "[Common]\r\nCount=-4\r\n");
  store.Load(dir.Path() / "b.ini");
  EXPECT_EQ(store.Count(), 0u);
}

// Save does not create the missing folder; it reports the failure by an exception, so a caller
// can't take the sessions for stored.
TEST(SessionFile, ASaveThatCannotWriteThrows) {
  TLoginDataSessions store(kDefaultPasswordKey);
  NewSession(store, "{A}", std::chrono::system_clock::now());
  EXPECT_THROW(store.Save("/nonexistent-folder/Sessions-X.ini"), std::runtime_error);
}

// Four threads add 25 sessions each and save after every one. For all 100 to be in the file at the
// end, a save that looked at the store earlier must not replace the file of one that looked later:
// collecting the sessions and replacing the file have to stay one step.
TEST(SessionFile, ConcurrentSavesLeaveACompleteFile) {
  test::TempDir dir;
  const auto file = dir.Path() / "Sessions-X.ini";
  TLoginDataSessions store(kDefaultPasswordKey);
  std::vector<std::thread> threads;
  // t is copied because the loop changes it while threads already run. The rest is captured by
  // reference and outlives the threads, which are joined before the function goes on.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto s = NewSession(store, "{" + std::to_string(t) + "-" + std::to_string(i) + "}",
                            std::chrono::system_clock::now());
        // Without a user name the session would be left out of the file. It may be missing from
        // another thread's save at this moment, but the save below follows in the same thread.
        s->SetUsername("U" + std::to_string(i));
        store.Save(file);
      }
    });
  for (auto& thread : threads)
    thread.join();
  TLoginDataSessions loaded(kDefaultPasswordKey);
  loaded.Load(file);
  EXPECT_EQ(loaded.Count(), 100u);
  EXPECT_TRUE(loaded.Find("{3-24}"));
}

TEST(Sessions, FindIsExactAndCaseSensitive) {
  TLoginDataSessions store(kDefaultPasswordKey);
  NewSession(store, "{ABC}", std::chrono::system_clock::now());
  EXPECT_TRUE(store.Find("{ABC}"));
  EXPECT_FALSE(store.Find("{abc}"));
  EXPECT_FALSE(store.Find("{ABC"));
}

// The limit is passed by ages above a day: exactly 24 hours stays, half a millisecond more stays
// too, 2 ms more goes. "old3" stands behind sessions that stay, so the sweep must look at the
// whole store and not stop at the first one it keeps.
TEST(Sessions, DeleteOldSessionsRemovesEverySessionOlderThanADay) {
  TLoginDataSessions store(kDefaultPasswordKey);
  // One fixed time for creating and sweeping; a second reading of the clock would shift the ages
  // at the edge.
  const auto now = std::chrono::system_clock::now();
  const auto day = std::chrono::hours(24);
  NewSession(store, "old1", now - day - 2s);
  NewSession(store, "old2", now - day - 2ms);
  NewSession(store, "edge", now - day);
  NewSession(store, "within", now - day - 500us);
  NewSession(store, "old3", now - day - 1h);
  NewSession(store, "young", now - 1h);
  // Find only shares ownership: unlike Use, it does not stop the sweep from taking the session out
  // of the store, but the object lives on.
  const auto held = store.Find("old1");
  store.DeleteOldSessions(now);
  std::vector<std::string> left;
  for (const auto& session : store.Items())
    left.push_back(session->ID());
  EXPECT_EQ(left, (std::vector<std::string>{"edge", "within", "young"}));
  EXPECT_EQ(held->ID(), "old1"); // a request still holding a swept session keeps it
}

TEST(Sessions, AFullStoreDropsTheOldestSessionsWithoutLogin) {
  TLoginDataSessions store(kDefaultPasswordKey);
  const auto now = std::chrono::system_clock::now();
  auto loggedIn = NewSession(store, "in", now);
  loggedIn->LogIn("in", "{NAV}", "LAGER", ProtectPassword(kDefaultPasswordKey, "lager"), now);
  NewSession(store, "a", now);
  NewSession(store, "b", now);
  NewSession(store, "c", now);
  // Makes room for one more under a cap of 3, so two may stay. Of four sessions "in" is passed
  // over as logged in, although it is first, and "a" and "b" go in store order.
  store.MakeRoom(3);
  std::vector<std::string> left;
  for (const auto& session : store.Items())
    left.push_back(session->ID());
  EXPECT_EQ(left, (std::vector<std::string>{"in", "c"}));
  store.MakeRoom(3); // room for one more already
  EXPECT_EQ(store.Count(), 2u);
}

TEST(Sessions, FindFollowsAChangedIDOnceTheStoreIsTold) {
  TLoginDataSessions store(kDefaultPasswordKey);
  const auto now = std::chrono::system_clock::now();
  auto session = NewSession(store, "{GUID}", now);
  session->LogIn("{NAV}", "{NAV}", "LAGER", ProtectPassword(kDefaultPasswordKey, "lager"), now);
  // The session changed its own ID; Update moves the store's lookup from {GUID} to {NAV}. Both
  // directions are checked, since a leftover entry would let the old cookie still find the
  // session.
  store.Update(*session);
  EXPECT_EQ(store.Find("{NAV}"), session);
  EXPECT_EQ(store.Find("{GUID}"), nullptr);
  // Two sessions with one ID (terminals sharing a NAV session): the first in store order answers.
  auto second = NewSession(store, "{NAV}", now);
  EXPECT_EQ(store.Find("{NAV}"), session);
  // FindAll gives every session with the ID, in store order.
  EXPECT_EQ(store.FindAll("{NAV}"), (std::vector<std::shared_ptr<env::TSession>>{session, second}));
  // 25 hours on, both are too old. A login does not protect from the sweep, only from the cap, and
  // after it neither session may still be found under the shared ID.
  store.DeleteOldSessions(now + std::chrono::hours(25));
  EXPECT_EQ(store.Find("{NAV}"), nullptr);
  EXPECT_EQ(store.Count(), 0u);
}

TEST(Sessions, ASessionInUseOutlivesTheSweepAndTheCap) {
  TLoginDataSessions store(kDefaultPasswordKey);
  const auto now = std::chrono::system_clock::now();
  NewSession(store, "old", now - std::chrono::hours(30));
  NewSession(store, "a", now);
  NewSession(store, "b", now);
  {
    // The TUse objects mark the sessions as in use until the block ends. They need names: a
    // temporary would give up its hold at the end of the statement.
    const env::TSessions::TUse use = store.Use("old");
    ASSERT_TRUE(use);
    const env::TSessions::TUse held = store.Use("a");
    store.DeleteOldSessions(now);
    // A cap of 2 would leave one session, but "old" and "a" are in use and only "b" can go. The
    // store stays at two rather than drop a session in use.
    store.MakeRoom(2);
    std::vector<std::string> left;
    for (const auto& session : store.Items())
      left.push_back(session->ID());
    EXPECT_EQ(left, (std::vector<std::string>{"old", "a"})); // "b" made the room
  }
  // Once the requests are done, both go their way.
  store.DeleteOldSessions(now);
  // "old" went with the sweep; "a" has no login and is free again, so it goes here, as a cap of 1
  // with room for one more leaves none.
  store.MakeRoom(1);
  EXPECT_EQ(store.Count(), 0u);
}

TEST(Sessions, TheCapSkipsSessionsThatLoggedInAndTakesThemAgainAfterLogout) {
  TLoginDataSessions store(kDefaultPasswordKey);
  const auto now = std::chrono::system_clock::now();
  auto session = NewSession(store, "s", now);
  session->LogIn("s", "s", "LAGER", ProtectPassword(kDefaultPasswordKey, "lager"), now);
  store.Update(*session);
  NewSession(store, "x", now);
  // Would need an empty store, yet only "x" goes: the login of "s" outweighs the cap.
  store.MakeRoom(1);
  ASSERT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.Find("s"), session);
  session->LogOut();
  // After LogOut the store is told again, and the same call now removes "s".
  store.Update(*session);
  store.MakeRoom(1);
  EXPECT_EQ(store.Count(), 0u);
}

// The store tells of every session it removes by itself (its login ends without a logout), and
// of no session a request still holds, none the cap skips and none that is still young.
TEST(Sessions, TheSweepAndTheCapTellOfEverySessionTheyRemove) {
  TLoginDataSessions store(kDefaultPasswordKey);
  std::vector<std::string> ended;
  // Collects the IDs in the order of removal. The checks below read the list right after each
  // call, so the handler must have run before the call returns.
  store.SetEndedHandler([&](const env::TSession& aSession) {
    ended.push_back(aSession.ID());
    // Told outside the store's lock: the handler may look at the store.
    for (const auto& session : store.Items())
      EXPECT_NE(session->ID(), aSession.ID());
  });
  const auto now = std::chrono::system_clock::now();
  // A session with a login under its own ID; Update follows because LogIn changed the session
  // after it was added.
  auto logIn = [&](const std::string& aID, env::TDateTime aCreatedAt) {
    auto session = NewSession(store, aID, aCreatedAt);
    session->LogIn(aID, "{" + aID + "}", "LAGER", ProtectPassword(kDefaultPasswordKey, "lager"),
                   aCreatedAt);
    store.Update(*session);
    return session;
  };
  logIn("old", now - 25h);
  logIn("held", now - 25h);
  logIn("young", now - 1h);
  logIn("unchecked", now)->SetCookieCheck("{TOKEN}"); // cookie not back yet: the cap may drop it
  store.Update(*store.Find("unchecked"));
  NewSession(store, "blank", now);
  {
    // "held" is as old as "old", so only this hold keeps it through the first sweep.
    const env::TSessions::TUse use = store.Use("held");
    store.DeleteOldSessions(now);
    EXPECT_EQ(ended, (std::vector<std::string>{"old"}));
    // Four sessions are left and two may stay. "held" and "young" are logged in, so "unchecked"
    // and "blank" go, told in store order.
    store.MakeRoom(3);
    EXPECT_EQ(ended, (std::vector<std::string>{"old", "unchecked", "blank"}));
  }
  store.MakeRoom(1); // logged in: the cap leaves them
  EXPECT_EQ(ended.size(), 3u);
  // The hold has ended with the block, so the sweep now takes "held" and tells of it once; "young"
  // remains.
  store.DeleteOldSessions(now);
  EXPECT_EQ(ended, (std::vector<std::string>{"old", "unchecked", "blank", "held"}));
  EXPECT_EQ(store.Count(), 1u);
}

TEST(SessionFile, ThousandsOfSessionsRoundTripInStoreOrder) {
  test::TempDir dir;
  const auto file = dir.Path() / "Sessions-X.ini";
  TLoginDataSessions store(kDefaultPasswordKey);
  const auto now = At("2026-12-14 08:00:01");
  // Each session needs its login here, as those without a user name are not written. LogIn keeps
  // the ID, so no Update is needed.
  for (int i = 0; i < 5000; ++i)
    NewSession(store, "{S" + std::to_string(i) + "}", now)
        ->LogIn("{S" + std::to_string(i) + "}", "{S" + std::to_string(i) + "}",
                "U" + std::to_string(i), "bs7GqA==", now);
  store.Save(file);
  TLoginDataSessions loaded(kDefaultPasswordKey);
  loaded.Load(file);
  const auto items = loaded.Items();
  ASSERT_EQ(items.size(), 5000u);
  // Order must follow the section numbers: sorted as text, Session10 would come before Session2
  // and other sessions would stand at these places.
  EXPECT_EQ(items[4321]->ID(), "{S4321}");
  EXPECT_EQ(loaded.Find("{S4999}"), items[4999]);
  EXPECT_EQ(std::static_pointer_cast<TLoginDataSession>(items[17])->Username(), "U17");
}

// A folder stands where the file should be. Unlike a missing file, something that exists but can't
// be read must not pass for an empty store, or the next save could replace sessions nobody has
// seen.
TEST(SessionFile, AFileThatCannotBeReadRaises) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "Sessions-X.ini");
  TLoginDataSessions store(kDefaultPasswordKey);
  EXPECT_THROW(store.Load(dir.Path() / "Sessions-X.ini"), std::runtime_error);
}

// The ID and user name alone make no login. LogOut empties user name and password but keeps the
// ID, so the same cookie still fits the session.
TEST(LoginDataSession, LoggedInNeedsIDUserAndPassword) {
  TLoginDataSession session(kDefaultPasswordKey);
  session.LogIn("{NAV}", "{NAV}", "LAGER", "", std::chrono::system_clock::now());
  EXPECT_FALSE(session.LoggedIn()); // an empty password
  session.SetPasswordPlain("lager");
  EXPECT_TRUE(session.LoggedIn());
  session.LogOut();
  EXPECT_FALSE(session.LoggedIn());
  EXPECT_EQ(session.ID(), "{NAV}");
  EXPECT_EQ(session.Username(), "");
  EXPECT_EQ(session.Password(), "");
}

TEST(CreatedAtText, ReadsOwnAndOlderForms) {
  // A date alone means midnight, and the dotted form has the day first: 19.11.2018 becomes
  // 2018-11-19. Rejected are days outside the calendar (30 February), hour 24, slashes and a time
  // without seconds.
  const struct {
    const char* Text;
    const char* Expected; // nullptr: not a date
  } cases[] = {
      {"2026-12-14 13:05:33", "2026-12-14 13:05:33"},
      {"2026-12-14", "2026-12-14 00:00:00"},
      {"19.11.2018 14:05:33", "2018-11-19 14:05:33"},
      {"19.11.2018", "2018-11-19 00:00:00"},
      {"2026-02-30 10:00:00", nullptr},
      {"2026-12-14 24:00:00", nullptr},
      {"14/12/2026 10:00:00", nullptr},
      {"", nullptr},
      {"2026-12-14 13:05", nullptr},
  };
  for (const auto& c : cases) {
    const auto time = env::TextToDateTime(c.Text);
    if (c.Expected) {
      // ASSERT leaves the test here, so the next line never reads a time that isn't there.
      ASSERT_TRUE(time) << c.Text;
      EXPECT_EQ(env::DateTimeToText(*time), c.Expected) << c.Text;
    } else {
      EXPECT_FALSE(time) << c.Text;
    }
  }
}

} // namespace
} // namespace quillet::app
