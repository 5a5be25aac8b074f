#include "redis/redis_client.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::redis {
namespace {

TEST(RedisAddress, ReadsHostPortAndDatabaseAndRefusesAnythingElse) {
  struct Case {
    const char* URL;
    bool Valid;
    const char* Host;
    int Port;
    int Database;
  };
  const Case cases[] = {
      {"redis://10.20.0.5:6380/3", true, "10.20.0.5", 6380, 3},
      {"redis://redis.lager.local", true, "redis.lager.local", 6379, 0},
      {"redis://127.0.0.1:6379/", true, "127.0.0.1", 6379, 0},
      {"redis://127.0.0.1/2", true, "127.0.0.1", 6379, 2},
      {"redis://", false, "", 0, 0},
      {"http://127.0.0.1:6379/0", false, "", 0, 0},
      {"127.0.0.1:6379", false, "", 0, 0},
      {"redis://127.0.0.1:0/0", false, "", 0, 0},
      {"redis://127.0.0.1:65536/0", false, "", 0, 0},
      {"redis://127.0.0.1:6379/x", false, "", 0, 0},
      {"redis://127.0.0.1:63a9/0", false, "", 0, 0},
      {"redis://127.0.0.1:6379/-1", false, "", 0, 0},
      {"redis://:geheim@127.0.0.1:6379/0", false, "", 0, 0},
      {"redis://quillet:geheim@127.0.0.1", false, "", 0, 0},
      {"rediss://:geheim@127.0.0.1:6379/0", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.URL);
    if (!c.Valid) {
      EXPECT_THROW(TRedisAddress::Parse(c.URL), TRedisError);
      continue;
    }
    const TRedisAddress address = TRedisAddress::Parse(c.URL);
    EXPECT_EQ(address.Host, c.Host);
    EXPECT_EQ(address.Port, c.Port);
    EXPECT_EQ(address.Database, c.Database);
  }
}

// The address is logged with its failures: a password written into it never reaches the message.
TEST(RedisAddress, AnAddressWithAPasswordIsRefusedWithoutQuotingIt) {
  for (const char* url : {"redis://:geheim@127.0.0.1:6379/0", "redis://127.0.0.1:6379/geheim@0"}) {
    try {
      TRedisAddress::Parse(url);
      ADD_FAILURE() << url << " was taken";
    } catch (const TRedisError& e) {
      EXPECT_STREQ(e.what(), "Not a Redis address: it holds \"@\" (a user or password?); the "
                             "password belongs in RedisPassword, the address is "
                             "redis://host:port/db")
          << url;
    }
  }
}

} // namespace
} // namespace quillet::redis
