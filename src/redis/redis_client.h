#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace quillet::redis {

// Redis could not be reached, did not answer in time, or refused a command.
class TRedisError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where the store lives: "redis://host:port/db" (port 6379 and db 0 when left out).
struct TRedisAddress {
  std::string Host;
  int Port = 6379;
  int Database = 0;

  // Raises TRedisError for anything that is not such a URL.
  static TRedisAddress Parse(std::string_view aURL);
};

// One answer of Redis, as the protocol gives it.
struct TRedisReply {
  enum TKind : std::uint8_t { rkNil, rkString, rkInteger, rkStatus, rkArray, rkError };
  TKind Kind = rkNil;
  std::string Text;
  long long Integer = 0;
  std::vector<TRedisReply> Elements;
};

using TRedisCommand = std::vector<std::string>;

// A small pool of connections to one Redis server. Every call sends its commands in one write and
// reads all answers (one round trip), each connection with a time-out for connecting, sending and
// receiving; a connection that failed is closed, and the next call connects anew, so the pool
// recovers by itself once Redis is back. Thread-safe.
class TRedisClient {
public:
  static constexpr std::chrono::milliseconds DefaultTimeout{2000};
  static constexpr std::size_t DefaultConnections = 16;

  TRedisClient(TRedisAddress aAddress, std::string aPassword,
               std::chrono::milliseconds aTimeout = DefaultTimeout,
               std::size_t aConnections = DefaultConnections);
  ~TRedisClient();
  TRedisClient(const TRedisClient&) = delete;
  TRedisClient& operator=(const TRedisClient&) = delete;

  // Sends the commands pipelined and returns their answers in order. Raises TRedisError when
  // Redis cannot be reached or does not answer in time; an error answer of one command is
  // returned as rkError.
  std::vector<TRedisReply> Pipeline(const std::vector<TRedisCommand>& aCommands);
  TRedisReply Command(const TRedisCommand& aCommand);
  // A client of its own for the same Redis, with aConnections connections and its own counters.
  std::unique_ptr<TRedisClient> Another(std::size_t aConnections) const;

  // Counters for /metrics/.
  std::uint64_t RoundTrips() const { return fRoundTrips.load(); }
  std::uint64_t Errors() const { return fErrors.load(); }
  // Sum of the round trips' durations in microseconds.
  std::uint64_t LatencyMicroseconds() const { return fLatencyMicros.load(); }

private:
  struct TContextFree {
    void operator()(redisContext* aContext) const;
  };
  using TConnection = std::unique_ptr<redisContext, TContextFree>;

  TConnection Take();
  void Give(TConnection aConnection);
  TConnection Connect() const;

  const TRedisAddress fAddress;
  const std::string fPassword;
  const std::chrono::milliseconds fTimeout;
  const std::size_t fConnections;

  std::mutex fLock;
  std::condition_variable fFree;
  std::vector<TConnection> fIdle;
  std::size_t fOpen = 0; // connections handed out or idle

  std::atomic<std::uint64_t> fRoundTrips{0};
  std::atomic<std::uint64_t> fErrors{0};
  std::atomic<std::uint64_t> fLatencyMicros{0};
};

} // namespace quillet::redis
