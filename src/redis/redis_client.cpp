/*
 * Sends commands to Redis over a bounded pool of blocking hiredis connections. A call takes a
 * connection, queues its commands, reads one reply for each in the same order and gives the
 * connection back. fOpen counts the connections that are idle, lent out or being opened; it and
 * fIdle change under fLock, while connecting and talking to Redis happen outside it. Connection
 * failures are thrown as TRedisError, but an error Redis answers to a caller's command comes back
 * as a reply.
 */
#include "redis/redis_client.h"

#include <hiredis/hiredis.h>

#include <charconv>

#include <poll.h>

namespace quillet::redis {

namespace {

// Splits the time because tv_usec must stay below one million: 1500 ms become 1 s and 500000 µs.
timeval ToTimeval(std::chrono::milliseconds aTime) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(aTime.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((aTime.count() % 1000) * 1000);
  return value;
}

int ParseNumber(std::string_view aText, std::string_view aURL) {
  int value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  // The whole text must be one number: "6379x" stops short of the end, and "-1" is caught by the
  // last test.
  if (aText.empty() || error != std::errc() || end != aText.data() + aText.size() || value < 0)
    throw TRedisError("Not a Redis address: \"" + std::string(aURL) + "\"");
  return value;
}

// Copies the reply, nested arrays included, so the hiredis object can be freed afterwards. Types
// not listed become rkNil.
TRedisReply ToReply(const redisReply& aReply) {
  TRedisReply reply;
  switch (aReply.type) {
  case REDIS_REPLY_STRING:
    reply.Kind = TRedisReply::rkString;
    reply.Text.assign(aReply.str, aReply.len);
    break;
  case REDIS_REPLY_STATUS:
    reply.Kind = TRedisReply::rkStatus;
    reply.Text.assign(aReply.str, aReply.len);
    break;
  case REDIS_REPLY_ERROR:
    reply.Kind = TRedisReply::rkError;
    reply.Text.assign(aReply.str, aReply.len);
    break;
  case REDIS_REPLY_INTEGER:
    reply.Kind = TRedisReply::rkInteger;
    reply.Integer = aReply.integer;
    break;
  case REDIS_REPLY_ARRAY:
    reply.Kind = TRedisReply::rkArray;
    for (std::size_t i = 0; i < aReply.elements; ++i)
      reply.Elements.push_back(ToReply(*aReply.element[i]));
    break;
  default:
    reply.Kind = TRedisReply::rkNil;
  }
  return reply;
}

struct TReplyFree {
  void operator()(void* aReply) const { freeReplyObject(aReply); }
};

// Only queues the command in the context's output buffer; the next Read sends it. Passing the
// lengths lets an argument hold blanks and zero bytes.
void Append(redisContext& aContext, const TRedisCommand& aCommand) {
  std::vector<const char*> arguments;
  std::vector<std::size_t> lengths;
  for (const std::string& argument : aCommand) {
    arguments.push_back(argument.data());
    lengths.push_back(argument.size());
  }
  if (redisAppendCommandArgv(&aContext, static_cast<int>(arguments.size()), arguments.data(),
                             lengths.data()) != REDIS_OK)
    throw TRedisError(std::string("Redis: ") + aContext.errstr);
}

// Sends what is queued, then blocks until one reply is complete or the time-out strikes. It must
// run once for each appended command, or a later call would get answers that are not its own.
TRedisReply Read(redisContext& aContext) {
  void* raw = nullptr;
  if (redisGetReply(&aContext, &raw) != REDIS_OK || raw == nullptr)
    throw TRedisError(std::string("Redis: ") + (aContext.err != 0 ? aContext.errstr : "no answer"));
  // Takes ownership before the conversion, so the reply is freed even when copying it throws.
  const std::unique_ptr<void, TReplyFree> owned(raw);
  return ToReply(*static_cast<redisReply*>(raw));
}

// An idle connection has nothing to read: one that has (Redis closed it, being restarted, its
// idle time-out or CLIENT KILL) would fail the next call although Redis answers.
bool StillOpen(const redisContext& aContext) {
  // The time-out of 0 makes poll look without waiting, so Take can call this while it holds fLock.
  pollfd socket{aContext.fd, POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

} // namespace

TRedisAddress TRedisAddress::Parse(std::string_view aURL) {
  // A user and password as in "redis://:password@host" would be taken for the host and written
  // to the log with every failure: refused without quoting the address.
  if (aURL.find('@') != std::string_view::npos)
    throw TRedisError("Not a Redis address: it holds \"@\" (a user or password?); the password "
                      "belongs in RedisPassword, the address is redis://host:port/db");
  constexpr std::string_view scheme = "redis://";
  if (!aURL.starts_with(scheme))
    throw TRedisError("Not a Redis address: \"" + std::string(aURL) + "\"");
  std::string_view rest = aURL.substr(scheme.size());
  TRedisAddress address;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    if (slash + 1 < rest.size())
      address.Database = ParseNumber(rest.substr(slash + 1), aURL);
    rest = rest.substr(0, slash);
  }
  if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    address.Port = ParseNumber(rest.substr(colon + 1), aURL);
    rest = rest.substr(0, colon);
  }
  if (rest.empty() || address.Port == 0 || address.Port > 65535)
    throw TRedisError("Not a Redis address: \"" + std::string(aURL) + "\"");
  address.Host = std::string(rest);
  return address;
}

void TRedisClient::TContextFree::operator()(redisContext* aContext) const {
  redisFree(aContext);
}

// At least one connection is allowed: with a limit of 0 Take could only time out.
TRedisClient::TRedisClient(TRedisAddress aAddress, std::string aPassword,
                           std::chrono::milliseconds aTimeout, std::size_t aConnections)
    : fAddress(std::move(aAddress)), fPassword(std::move(aPassword)), fTimeout(aTimeout),
      fConnections(aConnections == 0 ? 1 : aConnections) {}

TRedisClient::~TRedisClient() = default;

TRedisClient::TConnection TRedisClient::Connect() const {
  const timeval timeout = ToTimeval(fTimeout);
  TConnection connection(redisConnectWithTimeout(fAddress.Host.c_str(), fAddress.Port, timeout));
  if (!connection)
    throw TRedisError("Redis: out of memory");
  if (connection->err != 0)
    throw TRedisError("Redis at " + fAddress.Host + ":" + std::to_string(fAddress.Port) + ": " +
                      connection->errstr);
  // The time-out given above covers connecting; this one covers the reads and writes that follow.
  if (redisSetTimeout(connection.get(), timeout) != REDIS_OK)
    throw TRedisError(std::string("Redis: ") + connection->errstr);
  // AUTH comes before SELECT, since a Redis that wants a password refuses other commands until
  // then.
  std::vector<TRedisCommand> setup;
  if (!fPassword.empty())
    setup.push_back({"AUTH", fPassword});
  if (fAddress.Database != 0)
    setup.push_back({"SELECT", std::to_string(fAddress.Database)});
  for (const TRedisCommand& command : setup)
    Append(*connection, command);
  // Replies come in the order of the commands, so setup[i] is the command that reply belongs to.
  for (std::size_t i = 0; i < setup.size(); ++i) {
    const TRedisReply reply = Read(*connection);
    if (reply.Kind == TRedisReply::rkError)
      // The password never goes into a message.
      throw TRedisError("Redis refused " +
                        std::string(setup[i].front() == "AUTH" ? "the password" : "the database") +
                        ": " + reply.Text);
  }
  return connection;
}

TRedisClient::TConnection TRedisClient::Take() {
  {
    std::unique_lock lock(fLock);
    if (!fFree.wait_for(lock, fTimeout, [this] { return !fIdle.empty() || fOpen < fConnections; }))
      throw TRedisError("Redis: every connection is busy");
    // Starts with the connection returned last. Each one found closed is dropped and frees its
    // slot, until a usable one turns up or none is left.
    while (!fIdle.empty()) {
      TConnection connection = std::move(fIdle.back());
      fIdle.pop_back();
      if (StillOpen(*connection))
        return connection;
      --fOpen;
    }
    // Reserves the slot before unlocking, so that connecting, which may take long, does not hold
    // up others. The limit still holds: either there was room, or the loop above freed a slot.
    ++fOpen;
  }
  try {
    return Connect();
  } catch (...) {
    {
      const std::lock_guard lock(fLock);
      --fOpen;
    }
    // The reserved slot is free again, so a waiting thread may try in turn.
    fFree.notify_one();
    throw;
  }
}

// Every successful Take needs one Give. Null stands for a connection that was closed: its slot is
// freed instead, and one waiting thread can go on either way.
void TRedisClient::Give(TConnection aConnection) {
  {
    const std::lock_guard lock(fLock);
    if (aConnection)
      fIdle.push_back(std::move(aConnection));
    else
      --fOpen;
  }
  fFree.notify_one();
}

std::vector<TRedisReply> TRedisClient::Pipeline(const std::vector<TRedisCommand>& aCommands) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<TRedisReply> replies;
  try {
    TConnection connection = Take();
    try {
      for (const TRedisCommand& command : aCommands)
        Append(*connection, command);
      for (std::size_t i = 0; i < aCommands.size(); ++i)
        replies.push_back(Read(*connection));
    } catch (...) {
      // A connection that failed midway may still hold answers: it is closed, not reused.
      connection.reset();
      Give(nullptr);
      throw;
    }
    Give(std::move(connection));
  } catch (const TRedisError&) {
    ++fErrors;
    throw;
  }
  // Only successful calls are counted here, and their latency includes the wait for a connection.
  ++fRoundTrips;
  fLatencyMicros +=
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  return replies;
}

// The new client has a pool of its own and shares no connections with this one.
std::unique_ptr<TRedisClient> TRedisClient::Another(std::size_t aConnections) const {
  return std::make_unique<TRedisClient>(fAddress, fPassword, fTimeout, aConnections);
}

TRedisReply TRedisClient::Command(const TRedisCommand& aCommand) {
  // One command gives exactly one reply or an exception, so front is there.
  return Pipeline({aCommand}).front();
}

} // namespace quillet::redis
