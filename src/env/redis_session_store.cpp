#include "env/redis_session_store.h"

#include "platform/random.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillet::env {

namespace {

// Takes the terminal's lock (KEYS[1]) when its holder is ARGV[1] ("" for none: a lock left by a
// server that is gone is taken over by naming its holder) and, with ARGV[4], marks that page
// token as sent (KEYS[2]) unless another token's mark is there: that one stays until a request
// that sends a form of the terminal's current page marks it (MarkSent) or the re-post of its own
// form is told the outcome (a post from an older page never goes to NAV and must not wipe it).
// Gives {1, the mark it found or "", 1 when it marked ARGV[4]}, or {0, the lock's holder}.
// ARGV: holder, lock value, lock lifetime in ms, token or "", the mark's time to live in ms.
constexpr const char* kClaimScript =
    "local holder = redis.call('get', KEYS[1]) or '' "
    "if holder ~= ARGV[1] then return {0, holder} end "
    "redis.call('set', KEYS[1], ARGV[2], 'PX', ARGV[3]) "
    "local sent = redis.call('get', KEYS[2]) or '' "
    "local marked = 0 "
    "if ARGV[4] ~= '' and (sent == '' or sent == ARGV[4]) then "
    "redis.call('set', KEYS[2], ARGV[4], 'PX', ARGV[5]) marked = 1 end "
    "return {1, sent, marked}";

// Deletes the lock only while it still holds this request's value.
constexpr const char* kReleaseScript =
    "if redis.call('get', KEYS[1]) == ARGV[1] then return redis.call('del', KEYS[1]) end return 0";

// Finishes a request in one step, and only while the request still holds its terminal's lock (a
// request that outlived its lock must not overwrite what the next one stored): moves the record
// written beside it (KEYS[5]) to its place (KEYS[2]) with the record's time to live, or drops the
// record, drops the record under the identifier the session had before (KEYS[3]), with ARGV[4]
// the sent mark (KEYS[4]), and the lock (KEYS[1]). ARGV: lock value, "1" to store the record, its
// time to live in ms, "1" to drop the sent mark. The record does not pass through the script:
// handing Lua a text of kilobytes costs Redis more than the rest of the step together.
constexpr const char* kFinishScript =
    "if redis.call('get', KEYS[1]) ~= ARGV[1] then redis.call('del', KEYS[5]) return 0 end "
    "if ARGV[2] == '1' then redis.call('rename', KEYS[5], KEYS[2]) "
    "redis.call('pexpire', KEYS[2], ARGV[3]) "
    "else redis.call('del', KEYS[2]) end "
    "if KEYS[3] ~= KEYS[2] then redis.call('del', KEYS[3]) end "
    "if ARGV[4] == '1' then redis.call('del', KEYS[4]) end "
    "redis.call('del', KEYS[1]) return 1";

// How long a record written beside its place waits for the script that moves it; only a request
// whose connection broke in between leaves one behind.
constexpr std::chrono::minutes kStagedRecordLifetime{1};

// Every server keeps a sign of life in Redis ("quillet:server:<its id>"), renewed every second
// and expiring a few seconds after its last renewal; a lock's value names the server of the
// request that holds it. A terminal whose request died with its server gets its lock after those
// few seconds instead of the lock's whole lifetime (NAV's time-out).
constexpr std::chrono::seconds kSignOfLifeInterval{1};
constexpr std::chrono::seconds kSignOfLifeLifetime{5};

// Locks left by failed round trips wait for their release at most this many at a time; the
// oldest go first (their lifetime ends them in any case).
constexpr std::size_t kMostLeftLocks = 10000;

// Where a server's failures outside any environment's requests are reported.
constexpr const char* kServerWide = "*";

// A terminal waiting for its lock asks again after a pause that grows from the first to the
// longest: a double tap gets through at once, a lock left by a dead server costs few round trips.
constexpr std::chrono::milliseconds kFirstLockRetry{20};
constexpr std::chrono::milliseconds kLongestLockRetry{250};

std::string Key(const std::string& aCode, const char* aKind, const std::string& aID) {
  return "quillet:" + aCode + ":" + aKind + ":" + aID;
}

// An entry of an environment's index (TSharedIndex): "quillet:<code>:<name>".
std::string IndexKey(const std::string& aCode, const std::string& aName) {
  return "quillet:" + aCode + ":" + aName;
}

std::string Millis(std::chrono::milliseconds aTime) {
  return std::to_string(aTime.count());
}

std::string SignOfLife(const std::string& aServer) {
  return "quillet:server:" + aServer;
}

// The server named in a lock's value ("<server>/<request>"); empty for a lock of a server that
// names none, which only its expiry frees.
std::string ServerOf(const std::string& aLockValue) {
  const auto slash = aLockValue.find('/');
  return slash == std::string::npos ? std::string() : aLockValue.substr(0, slash);
}

} // namespace

TSessionClaim::~TSessionClaim() {
  if (fStore)
    fStore->Release(*this);
}

TSessionClaim::TSessionClaim(TSessionClaim&& aOther) noexcept
    : fStore(aOther.fStore), fCode(std::move(aOther.fCode)), fID(std::move(aOther.fID)),
      fLockValue(std::move(aOther.fLockValue)), fExpires(aOther.fExpires),
      fRecord(std::move(aOther.fRecord)), fSentMark(std::move(aOther.fSentMark)),
      fMarked(std::move(aOther.fMarked)) {
  aOther.fStore = nullptr;
}

TSessionClaim& TSessionClaim::operator=(TSessionClaim&& aOther) noexcept {
  if (this != &aOther) {
    if (fStore)
      fStore->Release(*this);
    fStore = aOther.fStore;
    fCode = std::move(aOther.fCode);
    fID = std::move(aOther.fID);
    fLockValue = std::move(aOther.fLockValue);
    fExpires = aOther.fExpires;
    fRecord = std::move(aOther.fRecord);
    fSentMark = std::move(aOther.fSentMark);
    fMarked = std::move(aOther.fMarked);
    aOther.fStore = nullptr;
  }
  return *this;
}

TRedisSessionStore::TRedisSessionStore(std::unique_ptr<redis::TRedisClient> aClient,
                                       std::chrono::milliseconds aRecordLifetime,
                                       IServerEvents& aEvents)
    : fClient(std::move(aClient)), fRecordLifetime(aRecordLifetime), fEvents(aEvents),
      fClaim(kClaimScript), fRelease(kReleaseScript), fFinish(kFinishScript),
      fServer(platform::GuidToHex(platform::NewGuid())), fSignsOfLife(fClient->Another(1)),
      fBeating([this](std::stop_token aStop) { KeepSignOfLife(aStop); }) {}

void TRedisSessionStore::KeepSignOfLife(std::stop_token aStop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  bool failing = false;
  while (!aStop.stop_requested()) {
    try {
      fSignsOfLife->Command({"SET", SignOfLife(fServer), "1", "PX", Millis(kSignOfLifeLifetime)});
      failing = false;
      ReleaseLeftLocks();
    } catch (const redis::TRedisError& e) {
      // Once per outage: the requests meanwhile report their own failures.
      if (!failing)
        fEvents.SessionStoreFailed(kServerWide, "renewing this server's sign of life", e.what());
      failing = true;
    }
    std::unique_lock lock(mutex);
    wake.wait_for(lock, aStop, kSignOfLifeInterval, [] { return false; });
  }
}

void TRedisSessionStore::LeaveLock(std::string aKey, std::string aValue) noexcept {
  try {
    const std::lock_guard lock(fLeftLocksLock);
    if (fLeftLocks.size() >= kMostLeftLocks)
      fLeftLocks.erase(fLeftLocks.begin());
    fLeftLocks.push_back({std::move(aKey), std::move(aValue)});
  } catch (const std::exception&) {
    // Out of memory: this lock ends with its lifetime.
  }
}

void TRedisSessionStore::ReleaseLeftLocks() noexcept {
  std::vector<TLeftLock> left;
  {
    const std::lock_guard lock(fLeftLocksLock);
    left.swap(fLeftLocks);
  }
  if (left.empty())
    return;
  std::vector<redis::TRedisCommand> releases;
  for (const TLeftLock& lock : left)
    releases.push_back(fRelease.WithText(fRelease.Call({lock.Key}, {lock.Value})));
  try {
    fSignsOfLife->Pipeline(releases);
  } catch (const redis::TRedisError& e) {
    fEvents.SessionStoreFailed(kServerWide, "releasing terminals' locks left by failed calls",
                               e.what());
    // Tried again with the next renewal of the sign of life.
    const std::lock_guard lock(fLeftLocksLock);
    left.insert(left.end(), std::make_move_iterator(fLeftLocks.begin()),
                std::make_move_iterator(fLeftLocks.end()));
    if (left.size() > kMostLeftLocks)
      left.erase(left.begin(), left.end() - static_cast<std::ptrdiff_t>(kMostLeftLocks));
    fLeftLocks.swap(left);
  }
}

std::vector<redis::TRedisReply>
TRedisSessionStore::Run(const std::vector<redis::TRedisCommand>& aCommands) {
  std::vector<redis::TRedisReply> replies;
  try {
    replies = fClient->Pipeline(aCommands);
    if (std::any_of(replies.begin(), replies.end(), redis::TRedisScript::Unknown)) {
      std::vector<redis::TRedisCommand> withTexts = aCommands;
      for (redis::TRedisCommand& command : withTexts)
        for (const redis::TRedisScript* script : {&fClaim, &fRelease, &fFinish})
          if (command.front() == "EVALSHA" && command.at(1) == script->Digest())
            command = script->WithText(std::move(command));
      replies = fClient->Pipeline(withTexts);
    }
  } catch (const redis::TRedisError& e) {
    throw TSessionStoreUnavailable(e.what());
  }
  for (const redis::TRedisReply& reply : replies)
    if (reply.Kind == redis::TRedisReply::rkError)
      throw TSessionStoreUnavailable("Redis: " + reply.Text);
  return replies;
}

TSessionClaim TRedisSessionStore::Claim(const std::string& aCode, const std::string& aID,
                                        std::chrono::milliseconds aLockLifetime,
                                        std::chrono::milliseconds aWait, const std::string& aMark) {
  const std::string value = fServer + "/" + platform::GuidToText(platform::NewGuid());
  const auto deadline = std::chrono::steady_clock::now() + aWait;
  std::chrono::milliseconds pause = kFirstLockRetry;
  const std::string lock = Key(aCode, "lock", aID);
  const std::string sent = Key(aCode, "sent", aID);
  const std::string record = Key(aCode, "session", aID);
  // The lock's value names this server: its sign of life must be there first.
  const redis::TRedisCommand signOfLife{"SET", SignOfLife(fServer), "1", "PX",
                                        Millis(kSignOfLifeLifetime)};
  // The script takes the lock from aHolder ("" for none); the record is read behind it in the
  // same round trip and counts only when the lock was taken.
  const auto byScript = [&](const std::string& aHolder) {
    return std::vector<redis::TRedisCommand>{
        signOfLife,
        fClaim.Call({lock, sent},
                    {aHolder, value, Millis(aLockLifetime), aMark, Millis(fRecordLifetime)}),
        {"GET", record}};
  };
  // Without a mark to set, plain commands take a free lock: they cost Redis less than a script.
  const std::vector<redis::TRedisCommand> commands =
      aMark.empty() ? std::vector<redis::TRedisCommand>{signOfLife,
                                                        {"SET", lock, value, "NX", "PX",
                                                         Millis(aLockLifetime)},
                                                        {"GET", sent},
                                                        {"GET", record},
                                                        {"GET", lock}}
                    : byScript("");
  // When the round trip that took the lock set out: its lifetime runs from no earlier.
  std::chrono::steady_clock::time_point attempted;
  const auto claimed = [&](const redis::TRedisReply& aSentMark, const redis::TRedisReply& aRecord,
                           bool aMarked) {
    TSessionClaim claim;
    claim.fExpires = attempted + aLockLifetime;
    claim.fStore = this;
    claim.fCode = aCode;
    claim.fID = aID;
    claim.fLockValue = value;
    if (aMarked)
      claim.fMarked = aMark;
    if (aSentMark.Kind == redis::TRedisReply::rkString)
      claim.fSentMark = aSentMark.Text;
    if (aRecord.Kind == redis::TRedisReply::rkString)
      claim.fRecord = aRecord.Text;
    return claim;
  };
  // The script's answer: taken (with the replaced mark) or the holder.
  const auto taken = [](const redis::TRedisReply& aReply) {
    return aReply.Elements.size() == 3 && aReply.Elements[0].Integer == 1;
  };
  const auto byScriptClaimed = [&](const std::vector<redis::TRedisReply>& aReplies) {
    return claimed(aReplies[1].Elements[1], aReplies[2], aReplies[1].Elements[2].Integer == 1);
  };
  // Redis may take the lock all the same when its answer comes too late.
  const auto attempt = [&](const std::vector<redis::TRedisCommand>& aCommands) {
    try {
      return Run(aCommands);
    } catch (const TSessionStoreUnavailable&) {
      LeaveLock(lock, value);
      throw;
    }
  };
  for (;;) {
    attempted = std::chrono::steady_clock::now();
    auto replies = attempt(commands);
    std::string holder;
    if (aMark.empty()) {
      if (replies[1].Kind == redis::TRedisReply::rkStatus)
        return claimed(replies[2], replies[3], false);
      holder = replies[4].Text;
    } else {
      if (taken(replies[1]))
        return byScriptClaimed(replies);
      if (replies[1].Elements.size() == 2)
        holder = replies[1].Elements[1].Text;
    }
    // The holder's server is gone: its request is, too.
    if (const std::string server = ServerOf(holder);
        !server.empty() && server != fServer &&
        Run({{"EXISTS", SignOfLife(server)}}).front().Integer == 0) {
      attempted = std::chrono::steady_clock::now();
      replies = attempt(byScript(holder));
      if (taken(replies[1]))
        return byScriptClaimed(replies);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return {};
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestLockRetry);
  }
}

void TRedisSessionStore::MarkSent(const TSessionClaim& aClaim, const std::string& aToken) {
  if (aClaim.fMarked == aToken)
    return;
  Run({{"SET", Key(aClaim.fCode, "sent", aClaim.fID), aToken, "PX", Millis(fRecordLifetime)}});
  aClaim.fMarked = aToken;
}

void TRedisSessionStore::Finish(TSessionClaim& aClaim, const std::string& aCode,
                                const std::string& aID, const std::optional<std::string>& aRecord,
                                const TSharedIndex& aIndex) {
  std::vector<redis::TRedisCommand> commands;
  if (aRecord)
    for (const auto& [name, value] : aIndex)
      commands.push_back({"SET", IndexKey(aCode, name), value, "PX", Millis(fRecordLifetime)});
  if (!aClaim) {
    // A new session: no other request knows its identifier yet.
    if (aRecord)
      commands.push_back(
          {"SET", Key(aCode, "session", aID), *aRecord, "PX", Millis(fRecordLifetime)});
    else
      commands.push_back({"DEL", Key(aCode, "session", aID)});
    Run(commands);
    return;
  }
  aClaim.fStore = nullptr; // released by this round trip, or expiring by itself when it fails
  const std::string staged = Key(aCode, "finish", aClaim.fLockValue);
  if (aRecord)
    commands.push_back({"SET", staged, *aRecord, "PX", Millis(kStagedRecordLifetime)});
  // A sent mark is this request's to drop when it set it (its post's answer is stored now), or
  // when the session it belongs to ends or moves to another identifier. Any other request (its
  // page fetched again, a resource of the page) leaves the mark of a form whose server died to
  // the re-post, which is then told the outcome is unknown.
  const bool dropMark = !aClaim.fMarked.empty() || !aRecord || aID != aClaim.fID;
  commands.push_back(fFinish.Call(
      {Key(aCode, "lock", aClaim.fID), Key(aCode, "session", aID),
       Key(aCode, "session", aClaim.fID), Key(aCode, "sent", aClaim.fID), staged},
      {aClaim.fLockValue, aRecord ? "1" : "0", Millis(fRecordLifetime), dropMark ? "1" : "0"}));
  std::vector<redis::TRedisReply> replies;
  try {
    replies = Run(commands);
  } catch (const TSessionStoreUnavailable&) {
    // The lock may still be there (a refused write, an answer that came too late).
    LeaveLock(Key(aCode, "lock", aClaim.fID), aClaim.fLockValue);
    throw;
  }
  if (replies.back().Integer != 1)
    throw TSessionStoreUnavailable(
        std::chrono::steady_clock::now() < aClaim.fExpires
            ? "another server took the terminal's lock over before its request ended: this "
              "server's sign of life in Redis had lapsed (the server or its machine stood still "
              "for more than " +
                  std::to_string(kSignOfLifeLifetime.count()) +
                  " s); the session was left as the store holds it"
            : "the terminal's lock expired before its request ended (longer than NAVTimeout); "
              "the session was left as the store holds it");
}

std::string TRedisSessionStore::Reserve(const std::string& aCode, const std::string& aName,
                                        const std::string& aValue) {
  const std::string key = IndexKey(aCode, aName);
  const auto replies =
      Run({{"SET", key, aValue, "NX", "PX", Millis(fRecordLifetime)}, {"GET", key}});
  return replies[1].Kind == redis::TRedisReply::rkString ? replies[1].Text : aValue;
}

void TRedisSessionStore::Release(TSessionClaim& aClaim) noexcept {
  aClaim.fStore = nullptr;
  try {
    Run({fRelease.Call({Key(aClaim.fCode, "lock", aClaim.fID)}, {aClaim.fLockValue})});
  } catch (const std::exception& e) {
    LeaveLock(Key(aClaim.fCode, "lock", aClaim.fID), aClaim.fLockValue);
    fEvents.SessionStoreFailed(aClaim.fCode, "releasing a terminal's lock", e.what());
  }
}

std::optional<std::string> TRedisSessionStore::Record(const std::string& aCode,
                                                      const std::string& aID) {
  const auto replies = Run({{"GET", Key(aCode, "session", aID)}});
  if (replies.front().Kind != redis::TRedisReply::rkString)
    return std::nullopt;
  return replies.front().Text;
}

void TRedisSessionStore::PutToken(const std::string& aCode, const char* aKind,
                                  const std::string& aToken, const std::string& aID,
                                  std::chrono::milliseconds aLifetime) {
  Run({{"SET", Key(aCode, aKind, aToken), aID, "PX", Millis(aLifetime)}});
}

std::optional<std::string> TRedisSessionStore::TakeToken(const std::string& aCode,
                                                         const char* aKind,
                                                         const std::string& aToken) {
  const auto replies = Run({{"GETDEL", Key(aCode, aKind, aToken)}});
  if (replies.front().Kind != redis::TRedisReply::rkString)
    return std::nullopt;
  return replies.front().Text;
}

std::vector<std::string> TRedisSessionStore::Records(const std::string& aCode) {
  std::vector<std::string> keys;
  std::string cursor = "0";
  do {
    const auto replies =
        Run({{"SCAN", cursor, "MATCH", Key(aCode, "session", "*"), "COUNT", "1000"}});
    const redis::TRedisReply& reply = replies.front();
    if (reply.Elements.size() != 2)
      throw TSessionStoreUnavailable("Redis: unexpected answer to SCAN");
    cursor = reply.Elements[0].Text;
    for (const redis::TRedisReply& key : reply.Elements[1].Elements)
      keys.push_back(key.Text);
  } while (cursor != "0");
  std::vector<std::string> records;
  if (keys.empty())
    return records;
  redis::TRedisCommand get{"MGET"};
  get.insert(get.end(), keys.begin(), keys.end());
  const std::vector<redis::TRedisReply> values = Run({get});
  for (const redis::TRedisReply& value : values.front().Elements)
    if (value.Kind == redis::TRedisReply::rkString)
      records.push_back(value.Text);
  return records;
}

void TRedisSessionStore::Ping() {
  Run({{"PING"}});
}

} // namespace quillet::env
