// The Redis client against a real redis-server: pipelined answers, AUTH and the database, a
// refused password, a Redis that stops answering (time-out) and one that comes back.
#include "env/redis_session_store.h"
#include "redis/redis_client.h"
#include "redis/redis_script.h"
#include "support/recorded_server_events.h"
#include "support/redis_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

namespace quillet::redis {
namespace {

using quillet::test::RedisProcess;
using testing::HasSubstr;
using testing::Not;

TEST(RedisClient, PipelinesWithAuthInItsDatabaseAndRefusesAWrongPassword) {
  RedisProcess redis("geheim-123");
  TRedisClient client(TRedisAddress::Parse(redis.URL(2)), "geheim-123");
  const auto replies = client.Pipeline(
      {{"SET", "k", "v\r\nmit Zeilenumbruch"}, {"GET", "k"}, {"GET", "fehlt"}, {"INCR", "n"}});
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].Kind, TRedisReply::rkStatus);
  EXPECT_EQ(replies[1].Text, "v\r\nmit Zeilenumbruch");
  EXPECT_EQ(replies[2].Kind, TRedisReply::rkNil);
  EXPECT_EQ(replies[3].Integer, 1);
  EXPECT_EQ(client.RoundTrips(), 1u);
  // The key lives in database 2 only.
  TRedisClient other(TRedisAddress::Parse(redis.URL(0)), "geheim-123");
  EXPECT_EQ(other.Command({"GET", "k"}).Kind, TRedisReply::rkNil);

  TRedisClient wrong(TRedisAddress::Parse(redis.URL(2)), "falsch");
  try {
    wrong.Command({"GET", "k"});
    ADD_FAILURE() << "a wrong password was accepted";
  } catch (const TRedisError& e) {
    EXPECT_THAT(e.what(), HasSubstr("password"));
    EXPECT_THAT(e.what(), Not(HasSubstr("falsch")));
  }
  EXPECT_EQ(wrong.Errors(), 1u);
}

TEST(RedisClient, GivesUpAfterItsTimeOutAndRecoversWhenRedisIsBack) {
  RedisProcess redis;
  TRedisClient client(TRedisAddress::Parse(redis.URL()), "", std::chrono::milliseconds(500), 2);
  client.Command({"SET", "k", "1"});

  // A Redis that hangs: every call ends after the time-out, none waits longer.
  const pid_t pid = redis.Pid();
  ::kill(pid, SIGSTOP);
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.Command({"GET", "k"}), TRedisError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  }
  ::kill(pid, SIGCONT);
  EXPECT_EQ(client.Command({"GET", "k"}).Text, "1");

  // A Redis that went away and came back: the pool connects anew.
  redis.Stop();
  EXPECT_THROW(client.Command({"GET", "k"}), TRedisError);
  redis.Start();
  EXPECT_EQ(client.Command({"GET", "k"}).Text, "1"); // kept in its append-only file
  EXPECT_GE(client.Errors(), 4u);
}

// Connections Redis closed while they waited in the pool (Redis restarted, its idle time-out,
// CLIENT KILL) are not used for a call: the first calls after that get their answers, no error.
TEST(RedisClient, AConnectionRedisClosedWhileIdleIsNotUsed) {
  RedisProcess redis;
  TRedisClient direct(TRedisAddress::Parse(redis.URL()), "", std::chrono::milliseconds(2000), 1);
  const struct {
    const char* Name;
    std::function<void()> Close;
  } cases[] = {
      {"Redis restarted",
       [&redis] {
         redis.Stop();
         redis.Start();
       }},
      {"CLIENT KILL",
       [&direct] {
         direct.Command({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
       }},
      {"Redis's idle time-out",
       [&direct] {
         direct.Command({"CONFIG", "SET", "timeout", "1"});
         std::this_thread::sleep_for(std::chrono::milliseconds(2500));
         direct.Command({"CONFIG", "SET", "timeout", "0"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRedisClient client(TRedisAddress::Parse(redis.URL()), "", std::chrono::milliseconds(2000), 4);
    // Fills the pool with connections.
    std::vector<std::jthread> users;
    for (int i = 0; i < 4; ++i)
      users.emplace_back([&client] {
        for (int j = 0; j < 50; ++j)
          client.Command({"INCR", "n"});
      });
    users.clear();
    c.Close();
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(client.Command({"PING"}).Text, "PONG");
    EXPECT_EQ(client.Errors(), 0u);
  }
}

TEST(SessionStoreLock,
     OneClaimPerTerminalAtATimeAndAnExpiredLockIsNeitherReleasedNorUsedByItsOldOwner) {
  RedisProcess redis;
  test::TRecordedServerEvents events;
  env::TRedisSessionStore store(
      std::make_unique<TRedisClient>(TRedisAddress::Parse(redis.URL()), ""), std::chrono::hours(24),
      events);
  {
    env::TSessionClaim first =
        store.Claim("Lager", "A", std::chrono::seconds(10), std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_FALSE(
        store.Claim("Lager", "A", std::chrono::seconds(10), std::chrono::milliseconds(100)));
    EXPECT_TRUE(store.Claim("Lager", "B", std::chrono::seconds(10), std::chrono::milliseconds(0)));
    EXPECT_TRUE(
        store.Claim("Versand", "A", std::chrono::seconds(10), std::chrono::milliseconds(0)));
  }
  // Released with its claim.
  EXPECT_TRUE(store.Claim("Lager", "A", std::chrono::seconds(10), std::chrono::milliseconds(0)));

  // A claim whose lock expired (its server hung) does not release the next owner's lock.
  env::TSessionClaim stale =
      store.Claim("Lager", "C", std::chrono::milliseconds(200), std::chrono::milliseconds(0));
  ASSERT_TRUE(stale);
  env::TSessionClaim next =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::seconds(2));
  ASSERT_TRUE(next);
  // Nor does it store what it did: the next owner's state stays.
  EXPECT_THROW(store.Finish(stale, "Lager", "C", std::string("[Session]\r\nID=alt\r\n")),
               env::TSessionStoreUnavailable);
  EXPECT_FALSE(store.Record("Lager", "C"));
  EXPECT_FALSE(store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(100)));

  // The record and the sent mark come with the claim. A request that sent nothing (the page
  // fetched again) stores the record and leaves the mark of a request that ended without
  // finishing; finishing the re-post of that form clears it.
  store.MarkSent(next, "TOKEN-1");
  next = env::TSessionClaim();
  env::TSessionClaim fetched =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0));
  EXPECT_EQ(fetched.SentMark(), "TOKEN-1");
  EXPECT_FALSE(fetched.Record());
  store.Finish(fetched, "Lager", "C", std::string("[Session]\r\nID=C\r\n"));
  env::TSessionClaim marked =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0), "TOKEN-1");
  EXPECT_EQ(marked.SentMark(), "TOKEN-1");
  EXPECT_EQ(marked.Record().value_or(""), "[Session]\r\nID=C\r\n");
  store.Finish(marked, "Lager", "C", std::string("[Session]\r\nID=C\r\n"));
  env::TSessionClaim done =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0));
  ASSERT_TRUE(done);
  EXPECT_EQ(done.SentMark(), "");
  EXPECT_EQ(done.Record().value_or(""), "[Session]\r\nID=C\r\n");
  EXPECT_EQ(store.Records("Lager").size(), 1u);
  // A session that ends (logged out) takes its mark along.
  {
    env::TSessionClaim left = store.Claim("Lager", "D", std::chrono::seconds(10),
                                          std::chrono::milliseconds(0), "TOKEN-2");
    ASSERT_TRUE(left); // ends without finishing
  }
  env::TSessionClaim ended =
      store.Claim("Lager", "D", std::chrono::seconds(10), std::chrono::milliseconds(0));
  EXPECT_EQ(ended.SentMark(), "TOKEN-2");
  store.Finish(ended, "Lager", "D", std::nullopt);
  EXPECT_EQ(
      store.Claim("Lager", "D", std::chrono::seconds(10), std::chrono::milliseconds(0)).SentMark(),
      "");
  EXPECT_TRUE(events.Lines().empty());

  // A Redis that forgot its scripts (restarted, or flushed) still finishes and releases; the
  // record keeps the records' time to live, and nothing written on the way stays behind.
  TRedisClient direct(TRedisAddress::Parse(redis.URL()), "");
  ASSERT_EQ(direct.Command({"SCRIPT", "FLUSH"}).Kind, TRedisReply::rkStatus);
  store.Finish(done, "Lager", "C", std::string("[Session]\r\nID=C\r\nPage=2\r\n"));
  EXPECT_EQ(store.Record("Lager", "C").value_or(""), "[Session]\r\nID=C\r\nPage=2\r\n");
  const long long lifetime = direct.Command({"PTTL", "quillet:Lager:session:C"}).Integer;
  EXPECT_GT(lifetime, std::chrono::milliseconds(std::chrono::hours(23)).count());
  ASSERT_EQ(direct.Command({"SCRIPT", "FLUSH"}).Kind, TRedisReply::rkStatus);
  EXPECT_TRUE(store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0)));
  EXPECT_TRUE(store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0)));
  EXPECT_EQ(direct.Command({"KEYS", "quillet:Lager:finish:*"}).Elements.size(), 0u);
  EXPECT_TRUE(events.Lines().empty());

  // A lock that cannot be released (Redis went away) expires by itself; the log hears of it.
  env::TSessionClaim held =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  redis.Stop();
  held = env::TSessionClaim();
  // (The server's sign of life may also report that it cannot be renewed.)
  EXPECT_THAT(events.Lines(), testing::Contains(HasSubstr(
                                  "SessionStoreFailed Lager: releasing a terminal's lock")));
}

// A request whose lock was no longer its own when it ended stores nothing and tells the
// administrator why: it took longer than the lock lives (NAVTimeout), or another server took the
// lock over while this server gave no sign of life (it stood still for seconds).
TEST(SessionStoreLock, AFinishWithoutItsLockSaysWhyTheLockWasLost) {
  RedisProcess redis;
  test::TRecordedServerEvents events;
  env::TRedisSessionStore store(
      std::make_unique<TRedisClient>(TRedisAddress::Parse(redis.URL()), ""), std::chrono::hours(24),
      events);
  TRedisClient direct(TRedisAddress::Parse(redis.URL()), "");
  const struct {
    const char* Name;
    std::chrono::milliseconds Lifetime;
    std::function<void()> Lose;
    const char* Reason;
  } cases[] = {
      {"expired", std::chrono::milliseconds(200),
       [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }, "NAVTimeout"},
      {"taken over", std::chrono::seconds(60),
       [&direct] {
         direct.Command({"SET", "quillet:Lager:lock:A", "0123456789ABCDEF0123456789ABCDEF/{R}"});
       },
       "sign of life"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    direct.Command({"DEL", "quillet:Lager:lock:A"});
    env::TSessionClaim claim =
        store.Claim("Lager", "A", c.Lifetime, std::chrono::milliseconds(0), "TOKEN-1");
    ASSERT_TRUE(claim);
    c.Lose();
    try {
      store.Finish(claim, "Lager", "A", std::string("[Session]\r\nID=A\r\n"));
      ADD_FAILURE() << "finished without its lock";
    } catch (const env::TSessionStoreUnavailable& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.Reason));
    }
    EXPECT_FALSE(store.Record("Lager", "A"));
  }
}

// A claim, finish or release whose round trip failed may leave the terminal's lock in Redis (an
// answer that came after the time-out, a write Redis refused, a Redis that went away with the
// lock in its append-only file): the server releases it once Redis answers again, so that the
// terminal's repeated Enter, on this server or another, does not wait for the lock's lifetime.
TEST(SessionStoreLock, ALockLeftByAFailedRoundTripIsReleasedOnceRedisAnswersAgain) {
  RedisProcess redis;
  test::TRecordedServerEvents events;
  const auto makeStore = [&redis, &events] {
    return std::make_unique<env::TRedisSessionStore>(
        std::make_unique<TRedisClient>(TRedisAddress::Parse(redis.URL()), "",
                                       std::chrono::milliseconds(500)),
        std::chrono::hours(24), events);
  };
  const auto thisServer = makeStore();
  const auto otherServer = makeStore();
  TRedisClient direct(TRedisAddress::Parse(redis.URL()), "");
  const auto claim = [](env::TRedisSessionStore& aStore, const std::string& aID,
                        std::chrono::milliseconds aWait) {
    return aStore.Claim("Lager", aID, std::chrono::seconds(60), aWait, "TOKEN-" + aID);
  };
  const struct {
    const char* Name;
    std::function<void(const std::string& aID)> Fail;
  } cases[] = {
      {"the claim's answer came after its time-out",
       [&](const std::string& aID) {
         // Redis knows the claim's script: the late answer is its run.
         ASSERT_TRUE(claim(*thisServer, aID, std::chrono::milliseconds(0)));
         ::kill(redis.Pid(), SIGSTOP);
         ASSERT_THROW(claim(*thisServer, aID, std::chrono::milliseconds(0)),
                      env::TSessionStoreUnavailable);
         std::this_thread::sleep_for(std::chrono::milliseconds(700));
         ::kill(redis.Pid(), SIGCONT);
       }},
      {"Redis refused the finish (maxmemory)",
       [&](const std::string& aID) {
         env::TSessionClaim held = claim(*thisServer, aID, std::chrono::milliseconds(0));
         ASSERT_TRUE(held);
         direct.Command({"CONFIG", "SET", "maxmemory", "1"});
         ASSERT_THROW(thisServer->Finish(held, "Lager", aID, std::string("[Session]\r\n")),
                      env::TSessionStoreUnavailable);
         direct.Command({"CONFIG", "SET", "maxmemory", "0"});
       }},
      {"Redis went away before the release",
       [&](const std::string& aID) {
         env::TSessionClaim held = claim(*thisServer, aID, std::chrono::milliseconds(0));
         ASSERT_TRUE(held);
         redis.Stop();
         held = env::TSessionClaim();
         redis.Start();
       }},
  };
  int terminal = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string id = "T" + std::to_string(++terminal);
    ASSERT_NO_FATAL_FAILURE(c.Fail(id));
    // The terminal's lock is not held for its lifetime (60 s) by a request that has ended.
    EXPECT_TRUE(claim(*otherServer, id, std::chrono::seconds(10)));
  }
}

// A post's claim marks its token as sent in the round trip that takes the lock, and reports the
// mark it replaced; a claim that does not get the lock marks nothing.
TEST(SessionStoreLock, AClaimMarksItsPostAsSentOnlyOnceItHoldsTheLock) {
  RedisProcess redis;
  test::TRecordedServerEvents events;
  env::TRedisSessionStore store(
      std::make_unique<TRedisClient>(TRedisAddress::Parse(redis.URL()), ""), std::chrono::hours(24),
      events);
  const auto claim = [&store](const std::string& aMark, std::chrono::milliseconds aWait) {
    return store.Claim("Lager", "A", std::chrono::seconds(10), aWait, aMark);
  };
  {
    env::TSessionClaim first = claim("TOKEN-1", std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.SentMark(), "");
    EXPECT_EQ(first.Marked(), "TOKEN-1");
    // Marking what the claim marked costs nothing.
    const std::uint64_t before = store.Client().RoundTrips();
    store.MarkSent(first, "TOKEN-1");
    EXPECT_EQ(store.Client().RoundTrips(), before);
    // A second post of the terminal waits, and finding the lock held, leaves the mark alone.
    EXPECT_FALSE(claim("TOKEN-2", std::chrono::milliseconds(50)));
  }
  // The mark outlives a request that ended without finishing (its server died), and a post of
  // another token (from an older page, it never goes to NAV) does not replace it...
  {
    env::TSessionClaim older = claim("TOKEN-0", std::chrono::milliseconds(0));
    ASSERT_TRUE(older);
    EXPECT_EQ(older.SentMark(), "TOKEN-1");
    EXPECT_EQ(older.Marked(), "");
    store.Finish(older, "Lager", "A", std::string("[Session]\r\nID=A\r\n"));
  }
  env::TSessionClaim next = claim("TOKEN-2", std::chrono::milliseconds(0));
  ASSERT_TRUE(next);
  EXPECT_EQ(next.SentMark(), "TOKEN-1");
  // ...until a form that goes to NAV is marked; finishing clears the claim's own.
  store.MarkSent(next, "TOKEN-2");
  EXPECT_EQ(next.Marked(), "TOKEN-2");
  store.Finish(next, "Lager", "A", std::string("[Session]\r\nID=A\r\n"));
  env::TSessionClaim plain = claim("", std::chrono::milliseconds(0));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.SentMark(), "");
  EXPECT_EQ(plain.Record().value_or(""), "[Session]\r\nID=A\r\n");
  plain = env::TSessionClaim();

  // Scripts go by the digest Redis gives them, or every call would cost a second round trip.
  TRedisClient direct(TRedisAddress::Parse(redis.URL()), "");
  const TRedisScript script("return 1");
  EXPECT_EQ(direct.Command({"SCRIPT", "LOAD", script.Text()}).Text, script.Digest());

  // A Redis that forgot its scripts takes the lock, marks and reads the record all the same.
  ASSERT_EQ(direct.Command({"SCRIPT", "FLUSH"}).Kind, TRedisReply::rkStatus);
  env::TSessionClaim afterFlush = claim("TOKEN-3", std::chrono::milliseconds(0));
  ASSERT_TRUE(afterFlush);
  EXPECT_EQ(afterFlush.Record().value_or(""), "[Session]\r\nID=A\r\n");
  EXPECT_EQ(direct.Command({"GET", "quillet:Lager:sent:A"}).Text, "TOKEN-3");
  EXPECT_TRUE(events.Lines().empty());
}

// A lock left by a server that is gone (no sign of life) is taken over at once, with the mark
// its request left; a live server's lock is waited for, and a lock that names no server only
// ends with its expiry.
TEST(SessionStoreLock, ALockWhoseServerIsGoneIsTakenOverAndALiveServersIsNot) {
  RedisProcess redis;
  test::TRecordedServerEvents events;
  const auto makeStore = [&redis, &events] {
    return std::make_unique<env::TRedisSessionStore>(
        std::make_unique<TRedisClient>(TRedisAddress::Parse(redis.URL()), ""),
        std::chrono::hours(24), events);
  };
  const auto thisServer = makeStore();
  TRedisClient direct(TRedisAddress::Parse(redis.URL()), "");

  // The server of this lock died while its request's form was on its way to NAV.
  direct.Pipeline(
      {{"SET", "quillet:Lager:lock:A", "0123456789ABCDEF0123456789ABCDEF/{R}", "PX", "60000"},
       {"SET", "quillet:Lager:sent:A", "TOKEN-1"}});
  for (const std::string mark : {"TOKEN-1", ""}) {
    SCOPED_TRACE(mark);
    env::TSessionClaim claim =
        thisServer->Claim("Lager", "A", std::chrono::seconds(60), std::chrono::seconds(10), mark);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim.SentMark(), "TOKEN-1");
    // Left as the other server would have: its lock, taken by its own request.
    claim = env::TSessionClaim();
    direct.Command(
        {"SET", "quillet:Lager:lock:A", "0123456789ABCDEF0123456789ABCDEF/{R}", "PX", "60000"});
  }
  direct.Command({"DEL", "quillet:Lager:lock:A"});

  // Another server that lives: its terminal's lock is not taken from it.
  const auto otherServer = makeStore();
  {
    env::TSessionClaim held =
        otherServer->Claim("Lager", "B", std::chrono::seconds(60), std::chrono::seconds(0));
    ASSERT_TRUE(held);
    EXPECT_FALSE(
        thisServer->Claim("Lager", "B", std::chrono::seconds(60), std::chrono::seconds(6)));
  }
  EXPECT_TRUE(thisServer->Claim("Lager", "B", std::chrono::seconds(60), std::chrono::seconds(0)));

  // A lock that names no server ends only with its lifetime.
  direct.Command({"SET", "quillet:Lager:lock:C", "{R}", "PX", "1000"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(thisServer->Claim("Lager", "C", std::chrono::seconds(60), std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(events.Lines().empty());
}

} // namespace
} // namespace quillet::redis
