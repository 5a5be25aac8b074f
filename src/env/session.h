#pragma once

#include "env/session_activity.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// One terminal's state in one environment. Requests of the same terminal may run at once and a
// store may save while a request changes a session, so the fields are guarded by the session's
// own lock; they are read and written through the accessors.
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

  // Reads and writes the session's keys in one section of a session file: "ID", "CreatedAt",
  // then the keys of subclasses. Missing keys give an empty ID and the current time.
  void Load(const config::TIniFile& aIniFile, std::string_view aSection);
  void Save(config::TIniFile& aIniFile, std::string_view aSection) const;

  // True when the session holds nothing its terminal would miss (no login): such sessions may
  // be dropped when a store is full.
  virtual bool Disposable() const { return true; }

  // What the terminal did last (not saved); it keeps its own lock.
  TSessionActivity& Activity() const { return fActivity; }

protected:
  // Called with fLock held; subclasses call the base first and add their keys.
  virtual void DoLoad(const config::TIniFile& aIniFile, std::string_view aSection);
  virtual void DoSave(config::TIniFile& aIniFile, std::string_view aSection) const;

  // Guards the fields of the session and of its subclasses.
  mutable std::mutex fLock;
  std::string fID;
  TDateTime fCreatedAt;
  mutable TSessionActivity fActivity;
};

// The sessions of one environment, with their session file. Sessions are shared: a request keeps
// the session it works with alive even when a sweep removes it from the store meanwhile.
class TSessions {
public:
  // The age after which DeleteOldSessions removes a session.
  static constexpr std::chrono::hours MaxAge{24};
  // A file may claim at most this many sessions; more would only exhaust memory.
  static constexpr int MaxLoadedSessions = 100000;
  // Terminals that ignore cookies create a session with every request; beyond this many
  // sessions the oldest disposable ones make room for new ones.
  static constexpr std::size_t MaxSessions = 10000;

  TSessions() = default;
  virtual ~TSessions() = default;
  TSessions(const TSessions&) = delete;
  TSessions& operator=(const TSessions&) = delete;

  // A new, empty session of the kind this store holds.
  virtual std::shared_ptr<TSession> NewSession() const = 0;

  void Clear();
  // The first session whose ID equals aID exactly; nothing for an unknown or empty aID.
  std::shared_ptr<TSession> Find(std::string_view aID) const;
  void Add(std::shared_ptr<TSession> aSession);
  // Removes every session created more than MaxAge (and one millisecond) before aNow.
  void DeleteOldSessions(TDateTime aNow = std::chrono::system_clock::now());
  // Removes the oldest disposable sessions (in store order) until at most aLimit - 1 remain,
  // making room for one more.
  void MakeRoom(std::size_t aLimit = MaxSessions);
  std::size_t Count() const;
  std::vector<std::shared_ptr<TSession>> Items() const;

  // Appends the sessions of the file, if it exists.
  void Load(const std::filesystem::path& aFileName);
  // Replaces the file with the store's content: written to a new file (mode 0600) that then
  // takes the old one's place, one save at a time. Throws std::runtime_error on failure.
  void Save(const std::filesystem::path& aFileName) const;

private:
  mutable std::mutex fLock;     // the list
  mutable std::mutex fSaveLock; // one save at a time
  std::vector<std::shared_ptr<TSession>> fItems;
};

} // namespace quillet::env
