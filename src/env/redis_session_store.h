#pragma once

#include "env/server_events.h"
#include "env/shared_index.h"
#include "redis/redis_client.h"
#include "redis/redis_script.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillet::env {

// The shared session store cannot be reached: the request cannot know its terminal's state.
class TSessionStoreUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What a terminal or the administrator is told when the shared store cannot be reached.
inline constexpr const char* kSessionStoreUnreachable =
    "Der Sitzungsspeicher ist nicht erreichbar. Bitte gleich erneut versuchen.";

class TRedisSessionStore;

// One request's hold on a terminal's session in the shared store: the terminal's lock (so that
// one request of a terminal runs at a time across all servers), the session's record and the
// page token marked as sent to NAV, as they were when the lock was taken. The lock is released
// when the claim ends, by compare-and-delete, so that a lock that expired and went to another
// request stays that request's.
class TSessionClaim {
public:
  TSessionClaim() = default;
  ~TSessionClaim();
  TSessionClaim(TSessionClaim&& aOther) noexcept;
  TSessionClaim& operator=(TSessionClaim&& aOther) noexcept;
  TSessionClaim(const TSessionClaim&) = delete;
  TSessionClaim& operator=(const TSessionClaim&) = delete;

  explicit operator bool() const { return fStore != nullptr; }
  const std::string& ID() const { return fID; }
  const std::optional<std::string>& Record() const { return fRecord; }
  // The sent mark as the claim found it (another request's), and the one the claim set.
  const std::string& SentMark() const { return fSentMark; }
  const std::string& Marked() const { return fMarked; }

private:
  friend class TRedisSessionStore;

  TRedisSessionStore* fStore = nullptr;
  std::string fCode;
  std::string fID;
  std::string fLockValue;
  // When the lock expires at the latest: a claim that lost it before was taken over.
  std::chrono::steady_clock::time_point fExpires;
  std::optional<std::string> fRecord;
  std::string fSentMark;
  // Set by the claim or by MarkSent: the mark is this claim's request's.
  mutable std::string fMarked;
};

// Sessions of every environment in Redis, for several servers side by side. Keys per environment
// code: "quillet:<code>:session:<id>" holds a session's record (the text of its section of a
// session file) with a time to live of the sweep age; ":lock:<id>" the terminal's lock, whose
// value names the server of the request holding it ("<server id>/<request>"); ":sent:<id>" the
// page token whose form went to NAV and whose answer is not stored yet; ":finish:<lock value>" a
// record on its way to its place, for the moment of one round trip; ":<name>" what a session
// keeps findable (its NAV session, "nav:<NAV session id>", names its user). Each server keeps a
// sign of life ("quillet:server:<id>", renewed every second, gone seconds after its server): a lock
// whose server is gone is taken over at once instead of after its whole lifetime. Every call is one
// round trip (two when Redis does not know a script yet; a lock another server holds costs more);
// Redis that cannot be reached raises TSessionStoreUnavailable.
class TRedisSessionStore {
public:
  // aEvents hears of failures no request's answer carries (a lock that could not be released).
  TRedisSessionStore(std::unique_ptr<redis::TRedisClient> aClient,
                     std::chrono::milliseconds aRecordLifetime, IServerEvents& aEvents);

  // Takes the terminal's lock (valid for aLockLifetime) and reads the session's record and sent
  // mark in one round trip, trying again until aWait has passed; an empty claim when another
  // request of the terminal held the lock all that time. With aMark, the same round trip marks
  // that page token as sent once the lock is taken (after reading the mark), so that a form on
  // its way to NAV costs no round trip of its own, unless another token's mark is there: that
  // one stays (Marked() is empty) until MarkSent replaces it. A request that does not send its
  // form after all leaves no mark of its own behind when it finishes; one that marked nothing
  // leaves the mark it found.
  TSessionClaim Claim(const std::string& aCode, const std::string& aID,
                      std::chrono::milliseconds aLockLifetime, std::chrono::milliseconds aWait,
                      const std::string& aMark = {});
  // Notes that the form with aToken goes to NAV now (at no cost when the claim marked it).
  void MarkSent(const TSessionClaim& aClaim, const std::string& aToken);
  // Stores the session's record under aID (nothing: the session is dropped from the store),
  // removes the record of the claimed ID when the session got a new one, clears the sent mark
  // and releases the lock, in one round trip and in one step, while the claim still holds the
  // lock (else TSessionStoreUnavailable, nothing changed). aClaim may be empty (a new session).
  // aIndex (see TSession::SharedIndex) is stored beside it with the record's lifetime.
  void Finish(TSessionClaim& aClaim, const std::string& aCode, const std::string& aID,
              const std::optional<std::string>& aRecord, const TSharedIndex& aIndex = {});
  // Gives the index entry aName of the environment the value aValue unless it holds another
  // one, in one step; returns the value it holds then (aValue when it was free or held it).
  std::string Reserve(const std::string& aCode, const std::string& aName,
                      const std::string& aValue);
  // The session's record as stored now, read without its lock; nothing when there is none.
  std::optional<std::string> Record(const std::string& aCode, const std::string& aID);
  // A one-time token of kind aKind ("share", "cookiecheck") that stands for the session aID for
  // aLifetime, and its redemption: the session's ID once, nothing when unknown, used or expired.
  void PutToken(const std::string& aCode, const char* aKind, const std::string& aToken,
                const std::string& aID, std::chrono::milliseconds aLifetime);
  std::optional<std::string> TakeToken(const std::string& aCode, const char* aKind,
                                       const std::string& aToken);
  // Every stored session record of the environment.
  std::vector<std::string> Records(const std::string& aCode);
  // Raises TSessionStoreUnavailable when Redis does not answer.
  void Ping();

  redis::TRedisClient& Client() const { return *fClient; }

private:
  friend class TSessionClaim;
  void Release(TSessionClaim& aClaim) noexcept;
  // A lock whose claim, finish or release failed may still be in Redis, held for its whole
  // lifetime by a request that has ended: the sign of life's thread releases it (compare and
  // delete) once Redis answers again.
  void LeaveLock(std::string aKey, std::string aValue) noexcept;
  void ReleaseLeftLocks() noexcept;
  void KeepSignOfLife(std::stop_token aStop);
  // One round trip. When Redis does not know a script of the pipeline yet, the whole pipeline
  // goes once more with the scripts' texts: so every command beside a script must give the same
  // result when repeated.
  std::vector<redis::TRedisReply> Run(const std::vector<redis::TRedisCommand>& aCommands);

  std::unique_ptr<redis::TRedisClient> fClient;
  const std::chrono::milliseconds fRecordLifetime;
  IServerEvents& fEvents;
  const redis::TRedisScript fClaim;
  const redis::TRedisScript fRelease;
  const redis::TRedisScript fFinish;
  struct TLeftLock {
    std::string Key;
    std::string Value;
  };
  std::mutex fLeftLocksLock;
  std::vector<TLeftLock> fLeftLocks;
  // This server's sign of life, renewed on a connection of its own so that busy requests never
  // hold it up; the thread goes first at the end.
  const std::string fServer;
  std::unique_ptr<redis::TRedisClient> fSignsOfLife;
  std::jthread fBeating;
};

} // namespace quillet::env
