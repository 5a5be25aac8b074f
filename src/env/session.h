#pragma once

#include "env/session_activity.h"
#include "env/shared_index.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::config {
class TIniFile;
} // namespace quillet::config

namespace quillet::env {

using TDateTime = std::chrono::system_clock::time_point;

// "2026-12-14 13:05:33" in local time, as session files hold CreatedAt.
std::string DateTimeToText(TDateTime aTime);
// Reads what DateTimeToText writes, and the German form of older files ("14.12.2026 13:05:33",
// "14.12.2026" for midnight); nothing for any other text.
std::optional<TDateTime> TextToDateTime(std::string_view aText);

// A session file could not be written.
class TSessionSaveError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TSessions;

// One terminal's state in one environment. Requests of the same terminal may run at once and a
// store may save while a request changes a session, so the fields are guarded by the session's
// own lock; they are read and written through the accessors. Lock order: a store's lock before a
// session's lock, never the other way round.
class TSession {
public:
  TSession();
  virtual ~TSession() = default;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  std::string ID() const;
  void SetID(std::string aID);
  TDateTime CreatedAt() const;
  void SetCreatedAt(TDateTime aCreatedAt);
  // Counts the changes of the session's fields: a request compares it before and after its
  // step to learn whether the session file needs writing.
  std::uint64_t Revision() const;

  // Reads and writes the session's keys in one section of a session file: "ID", "CreatedAt",
  // then the keys of subclasses. Missing keys give an empty ID and the current time.
  void Load(const config::TIniFile& aIniFile, std::string_view aSection);
  void Save(config::TIniFile& aIniFile, std::string_view aSection) const;

  // What a session keeps beyond its keys of the session file when it lives in the shared store
  // (several servers): state of one login that the next request, on any server, needs. Nothing by
  // default; subclasses add their keys.
  virtual void SaveShared(config::TIniFile& /*aIniFile*/, std::string_view /*aSection*/) const {}
  virtual void LoadShared(const config::TIniFile& /*aIniFile*/, std::string_view /*aSection*/) {}
  // What the shared store keeps findable beside the record, stored with the record's lifetime
  // every time the record is written. Nothing by default.
  virtual TSharedIndex SharedIndex() const { return {}; }

  // True when the session holds nothing its terminal would miss (no login): such sessions may
  // be dropped when a store is full.
  virtual bool Disposable() const { return true; }
  // True when the session deserves a place in the session file. A session that holds nothing
  // but its identifier does not: after a restart its terminal simply starts over.
  virtual bool Persistent() const { return false; }

  // What the terminal did last (not saved); it keeps its own lock.
  TSessionActivity& Activity() const { return fActivity; }

protected:
  // Called with fLock held; subclasses call the base first and add their keys.
  virtual void DoLoad(const config::TIniFile& aIniFile, std::string_view aSection);
  virtual void DoSave(config::TIniFile& aIniFile, std::string_view aSection) const;
  // Called with fLock held by every change of a field.
  void Touch() { ++fRevision; }

  // Guards the fields of the session and of its subclasses.
  mutable std::mutex fLock;
  std::string fID;
  TDateTime fCreatedAt;
  mutable TSessionActivity fActivity;

private:
  friend class TSessions;

  std::uint64_t fRevision = 0;
  // The store's bookkeeping, guarded by the store's lock: the place in store order (0: not in a
  // store), the identifier the store finds it by, the requests using it, and whether it waits
  // in the queue of sessions the cap may drop.
  std::uint64_t fStoreOrder = 0;
  std::string fIndexedID;
  int fUsers = 0;
  bool fDropQueued = false;
};

// The sessions of one environment, with their session file. Sessions are shared: a request keeps
// the session it works with alive even when a sweep removes it from the store meanwhile. Finding a
// session by its identifier costs constant time; the list keeps store order for the file.
class TSessions {
public:
  // The age after which DeleteOldSessions removes a session.
  static constexpr std::chrono::hours MaxAge{24};
  // A file may claim at most this many sessions; more would only exhaust memory.
  static constexpr int MaxLoadedSessions = 100000;
  // Terminals that ignore cookies create a session with every request; beyond this many
  // sessions the oldest disposable ones make room for new ones.
  static constexpr std::size_t MaxSessions = 10000;

  // A session held by a request: while one exists, neither the age sweep nor the cap removes
  // the session from its store.
  class TUse {
  public:
    TUse() = default;
    ~TUse();
    TUse(TUse&& aOther) noexcept;
    TUse& operator=(TUse&& aOther) noexcept;
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;

    explicit operator bool() const { return fSession != nullptr; }
    const std::shared_ptr<TSession>& Session() const { return fSession; }

  private:
    friend class TSessions;
    TUse(const TSessions* aStore, std::shared_ptr<TSession> aSession);
    void Release();

    const TSessions* fStore = nullptr;
    std::shared_ptr<TSession> fSession;
  };

  // Told of each session the store removes by itself (the age sweep, the cap), after the store's
  // lock is released: such a session ends without its terminal logging out.
  using TEndedHandler = std::function<void(const TSession& aSession)>;

  TSessions() = default;
  virtual ~TSessions() = default;
  TSessions(const TSessions&) = delete;
  TSessions& operator=(const TSessions&) = delete;

  // A new, empty session of the kind this store holds.
  virtual std::shared_ptr<TSession> NewSession() const = 0;

  void Clear();
  // The first session (in store order) whose ID equals aID exactly; nothing for an unknown or
  // empty aID.
  std::shared_ptr<TSession> Find(std::string_view aID) const;
  // Every session whose ID equals aID, in store order.
  std::vector<std::shared_ptr<TSession>> FindAll(std::string_view aID) const;
  // Find, marking the session as in use until the result is gone.
  TUse Use(std::string_view aID) const;
  void Add(std::shared_ptr<TSession> aSession);
  // Add, marking the session as in use until the result is gone.
  TUse AddInUse(std::shared_ptr<TSession> aSession);
  // Takes note of a changed session: finds it by its new ID from now on, and lets the cap drop it
  // once it no longer holds a login. Does nothing for a session that is not in this store.
  void Update(const TSession& aSession);
  // Removes every session created more than MaxAge (and one millisecond) before aNow, except
  // those in use. True when a removed session had a place in the session file.
  bool DeleteOldSessions(TDateTime aNow = std::chrono::system_clock::now());
  // Removes the oldest disposable sessions not in use until at most aLimit - 1 remain, making
  // room for one more. Costs constant time per session removed, not a scan of the store.
  void MakeRoom(std::size_t aLimit = MaxSessions);
  std::size_t Count() const;
  // Set before the store is used by requests.
  void SetEndedHandler(TEndedHandler aHandler) { fEndedHandler = std::move(aHandler); }
  // Every session, in store order.
  std::vector<std::shared_ptr<TSession>> Items() const;

  // Appends the sessions of the file, if it exists. A file that exists but cannot be read raises
  // std::runtime_error.
  void Load(const std::filesystem::path& aFileName);
  // Replaces the file with the persistent sessions of the store, numbered from 0 in store order:
  // the list is copied under the lock, the file built and written outside it (to a new file,
  // mode 0600, that then takes the old one's place), one save at a time. Throws
  // std::runtime_error on failure.
  void Save(const std::filesystem::path& aFileName) const;

private:
  using TItems = std::map<std::uint64_t, std::shared_ptr<TSession>>;

  void AddLocked(std::shared_ptr<TSession> aSession);
  void RemoveLocked(TItems::iterator aItem);
  void IndexLocked(const std::shared_ptr<TSession>& aSession, std::string aID);
  void UnindexLocked(const std::shared_ptr<TSession>& aSession);
  void QueueForDropLocked(const std::shared_ptr<TSession>& aSession);
  std::shared_ptr<TSession> FindLocked(std::string_view aID) const;
  void Release(TSession& aSession) const;
  void TellEnded(const std::vector<std::shared_ptr<TSession>>& aSessions) const;

  mutable std::mutex fLock;     // everything below, and the store's fields of every session
  mutable std::mutex fSaveLock; // one save at a time
  TItems fItems;                // by store order
  std::uint64_t fNextOrder = 1;
  // By identifier; almost always one session each, several only while two terminals share a
  // NAV session.
  std::unordered_map<std::string, std::vector<std::shared_ptr<TSession>>> fIndex;
  // Sessions that were disposable when they were added or last changed, oldest first; the cap
  // drops from the front and skips those that logged in meanwhile.
  std::deque<std::weak_ptr<TSession>> fDropQueue;
  TEndedHandler fEndedHandler;
};

} // namespace quillet::env
