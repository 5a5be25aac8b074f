// The Redis client against a real redis-server: pipelined answers, AUTH and the database, a
// refused password, a Redis that stops answering (time-out) and one that comes back.
#include "env/redis_session_store.h"
#include "redis/redis_client.h"
#include "support/recorded_server_events.h"
#include "support/redis_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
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

  // The record and the sent mark come with the claim; finishing stores the one and clears the
  // other.
  store.MarkSent(next, "TOKEN-1");
  next = env::TSessionClaim();
  env::TSessionClaim marked =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0));
  EXPECT_EQ(marked.SentMark(), "TOKEN-1");
  EXPECT_FALSE(marked.Record());
  store.Finish(marked, "Lager", "C", std::string("[Session]\r\nID=C\r\n"));
  env::TSessionClaim done =
      store.Claim("Lager", "C", std::chrono::seconds(10), std::chrono::milliseconds(0));
  ASSERT_TRUE(done);
  EXPECT_EQ(done.SentMark(), "");
  EXPECT_EQ(done.Record().value_or(""), "[Session]\r\nID=C\r\n");
  EXPECT_EQ(store.Records("Lager").size(), 1u);
  EXPECT_TRUE(events.Lines().empty());

  // A lock that cannot be released (Redis went away) expires by itself; the log hears of it.
  redis.Stop();
  done = env::TSessionClaim();
  ASSERT_EQ(events.Lines().size(), 1u);
  EXPECT_THAT(events.Lines()[0],
              HasSubstr("SessionStoreFailed Lager: releasing a terminal's lock"));
}

} // namespace
} // namespace quillet::redis
