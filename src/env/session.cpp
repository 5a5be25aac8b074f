/*
 * Holds the sessions of an environment in a map by store order, with an index by identifier and a
 * queue of sessions the cap may drop beside it. Adding a session enters it in the map and, where
 * they apply, in the other two; after a request changed it, Update has to be called so that the
 * index and the queue follow. A TUse raises a session's user count, which keeps DeleteOldSessions
 * and MakeRoom from removing it. Both collect what they remove under the store's lock and call the
 * ended handler after releasing it. Load and Save carry the sessions from and to an ini file.
 */
#include "env/session.h"

#include "config/ini_file.h"
#include "platform/file_output.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace quillet::env {
namespace {

constexpr const char* kCommonSection = "Common";

// Reads exactly aDigits decimal digits at aPos.
bool ReadNumber(std::string_view aText, std::size_t aPos, std::size_t aDigits, int& aValue) {
  if (aPos + aDigits > aText.size())
    return false;
  for (std::size_t i = aPos; i < aPos + aDigits; ++i)
    if (aText[i] < '0' || aText[i] > '9')
      return false;
  // The result needs no check: the loop above admitted digits only, and the callers ask for at
  // most four, which fit an int.
  std::from_chars(aText.data() + aPos, aText.data() + aPos + aDigits, aValue);
  return true;
}

// A 9 in the pattern stands for any digit, and every other character must be equal. "2026-12-14"
// matches "9999-99-99"; "2026-12-1" fails on its length.
bool Matches(std::string_view aText, std::string_view aPattern) {
  if (aText.size() != aPattern.size())
    return false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const bool digit = aText[i] >= '0' && aText[i] <= '9';
    if (aPattern[i] == '9' ? !digit : aText[i] != aPattern[i])
      return false;
  }
  return true;
}

std::optional<TDateTime> LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMinute,
                                   int aSecond) {
  std::tm tm{};
  tm.tm_year = aYear - 1900;
  tm.tm_mon = aMonth - 1;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMinute;
  tm.tm_sec = aSecond;
  // Lets mktime find out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  // mktime normalises its argument in place, so it gets a copy whose date can be compared with the
  // one asked for.
  std::tm check = tm;
  std::time_t time = 0;
  {
    // mktime reads the time zone afresh with every call under a lock of the C library that
    // thread checkers do not see; with the sessions in a shared store, requests read session
    // times on many threads at once, so the calls go one at a time here.
    static std::mutex zoneLock;
    const std::lock_guard lock(zoneLock);
    time = std::mktime(&check);
  }
  // mktime moves impossible dates (31 April) along; such texts are not dates.
  if (time == static_cast<std::time_t>(-1) || check.tm_mday != aDay || check.tm_mon != aMonth - 1 ||
      check.tm_year != aYear - 1900 || aHour > 23 || aMinute > 59 || aSecond > 59)
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(time);
}

// Session files hold NAV credentials: readable by the owner only, and replaced in one step so that
// a failed save leaves the previous file.
void WriteFileAtomically(const std::filesystem::path& aFileName, const std::string& aContent) {
  try {
    platform::WriteFileReplacing(aFileName, aContent, 0600);
  } catch (const std::runtime_error& e) {
    // TSessionSaveError lets a caller tell a failed save from other errors, yet is still caught as
    // std::runtime_error.
    throw TSessionSaveError("Cannot save the session file " + aFileName.string() + ": " + e.what());
  }
}

} // namespace

// The text has whole seconds only, so a time that went through a session file loses its fraction.
std::string DateTimeToText(TDateTime aTime) {
  const std::time_t time = std::chrono::system_clock::to_time_t(aTime);
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::optional<TDateTime> TextToDateTime(std::string_view aText) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Once the pattern matches, every number stands at a fixed place and the ReadNumber calls cannot
  // fail. In "2026-12-14 13:05:33" the year starts at 0, the month at 5, the day at 8 and the hour
  // at 11.
  if (Matches(aText, "9999-99-99 99:99:99") || Matches(aText, "9999-99-99")) {
    ReadNumber(aText, 0, 4, year);
    ReadNumber(aText, 5, 2, month);
    ReadNumber(aText, 8, 2, day);
    // A date alone is 10 characters long; hour, minute and second then stay 0, which means
    // midnight.
    if (aText.size() > 10) {
      ReadNumber(aText, 11, 2, hour);
      ReadNumber(aText, 14, 2, minute);
      ReadNumber(aText, 17, 2, second);
    }
    return LocalTime(year, month, day, hour, minute, second);
  }
  if (Matches(aText, "99.99.9999 99:99:99") || Matches(aText, "99.99.9999")) {
    // In "14.12.2026" the day starts at 0, the month at 3 and the year at 6; the time follows at
    // 11 as in the other form.
    ReadNumber(aText, 0, 2, day);
    ReadNumber(aText, 3, 2, month);
    ReadNumber(aText, 6, 4, year);
    if (aText.size() > 10) {
      ReadNumber(aText, 11, 2, hour);
      ReadNumber(aText, 14, 2, minute);
      ReadNumber(aText, 17, 2, second);
    }
    return LocalTime(year, month, day, hour, minute, second);
  }
  return std::nullopt;
}

TSession::TSession() : fCreatedAt(std::chrono::system_clock::now()) {}

std::string TSession::ID() const {
  std::lock_guard lock(fLock);
  return fID;
}

// Changes the session only. Its store goes on finding it by the old identifier until
// TSessions::Update is called.
void TSession::SetID(std::string aID) {
  std::lock_guard lock(fLock);
  fID = std::move(aID);
  Touch();
}

TDateTime TSession::CreatedAt() const {
  std::lock_guard lock(fLock);
  return fCreatedAt;
}

void TSession::SetCreatedAt(TDateTime aCreatedAt) {
  std::lock_guard lock(fLock);
  fCreatedAt = aCreatedAt;
  Touch();
}

std::uint64_t TSession::Revision() const {
  std::lock_guard lock(fLock);
  return fRevision;
}

void TSession::Load(const config::TIniFile& aIniFile, std::string_view aSection) {
  std::lock_guard lock(fLock);
  // Runs under fLock, which is not recursive: an override must use the fields directly, since
  // accessors such as ID() would lock again.
  DoLoad(aIniFile, aSection);
  Touch();
}

void TSession::Save(config::TIniFile& aIniFile, std::string_view aSection) const {
  std::lock_guard lock(fLock);
  DoSave(aIniFile, aSection);
}

void TSession::DoLoad(const config::TIniFile& aIniFile, std::string_view aSection) {
  fID = aIniFile.ReadString(aSection, "ID", "");
  // A missing or unreadable time becomes the present, so the session's age counts from this load.
  fCreatedAt = TextToDateTime(aIniFile.ReadString(aSection, "CreatedAt", ""))
                   .value_or(std::chrono::system_clock::now());
}

void TSession::DoSave(config::TIniFile& aIniFile, std::string_view aSection) const {
  aIniFile.WriteString(aSection, "ID", fID);
  aIniFile.WriteString(aSection, "CreatedAt", DateTimeToText(fCreatedAt));
}

// Takes over a user count the store has already raised; the constructor itself raises nothing.
TSessions::TUse::TUse(const TSessions* aStore, std::shared_ptr<TSession> aSession)
    : fStore(aStore), fSession(std::move(aSession)) {}

TSessions::TUse::~TUse() {
  Release();
}

// Clearing the other's store pointer leaves exactly one object to lower the count.
TSessions::TUse::TUse(TUse&& aOther) noexcept
    : fStore(std::exchange(aOther.fStore, nullptr)), fSession(std::move(aOther.fSession)) {}

TSessions::TUse& TSessions::TUse::operator=(TUse&& aOther) noexcept {
  if (this != &aOther) {
    // The session held so far is given back first, or its user count would never fall and the
    // sweep would keep it for good.
    Release();
    fStore = std::exchange(aOther.fStore, nullptr);
    fSession = std::move(aOther.fSession);
  }
  return *this;
}

// Clearing both members makes a second call do nothing. The store is held by plain pointer, so it
// must outlive its uses.
void TSessions::TUse::Release() {
  if (fStore && fSession)
    fStore->Release(*fSession);
  fStore = nullptr;
  fSession.reset();
}

void TSessions::Release(TSession& aSession) const {
  // Takes the store's lock, so a TUse must not be destroyed or assigned to by code that already
  // holds it.
  std::lock_guard lock(fLock);
  --aSession.fUsers;
}

void TSessions::Clear() {
  std::lock_guard lock(fLock);
  // Order 0 means outside a store: an Update that arrives later for such a session returns without
  // doing anything. The ended handler is not told of sessions cleared here.
  for (auto& [order, session] : fItems)
    session->fStoreOrder = 0;
  fItems.clear();
  fIndex.clear();
  fDropQueue.clear();
}

std::shared_ptr<TSession> TSessions::FindLocked(std::string_view aID) const {
  if (aID.empty())
    return nullptr;
  const auto found = fIndex.find(std::string(aID));
  if (found == fIndex.end() || found->second.empty())
    return nullptr;
  // Several sessions share an identifier only while terminals share a NAV session: the first in
  // store order answers, as a list scan would.
  const auto first = std::min_element(found->second.begin(), found->second.end(),
                                      [](const auto& aLeft, const auto& aRight) {
                                        return aLeft->fStoreOrder < aRight->fStoreOrder;
                                      });
  return *first;
}

std::shared_ptr<TSession> TSessions::Find(std::string_view aID) const {
  std::lock_guard lock(fLock);
  return FindLocked(aID);
}

std::vector<std::shared_ptr<TSession>> TSessions::FindAll(std::string_view aID) const {
  std::lock_guard lock(fLock);
  std::vector<std::shared_ptr<TSession>> result;
  if (const auto found = fIndex.find(std::string(aID)); !aID.empty() && found != fIndex.end())
    result = found->second;
  // The index lists sessions in the order they took the identifier. When session 3 takes the one
  // session 7 already has, the list reads 7, 3 and has to be sorted.
  std::sort(result.begin(), result.end(), [](const auto& aLeft, const auto& aRight) {
    return aLeft->fStoreOrder < aRight->fStoreOrder;
  });
  return result;
}

TSessions::TUse TSessions::Use(std::string_view aID) const {
  std::lock_guard lock(fLock);
  std::shared_ptr<TSession> session = FindLocked(aID);
  if (!session)
    return {};
  // Counted under the same lock as the search, so no sweep can remove the session between the two.
  ++session->fUsers;
  return TUse(this, std::move(session));
}

void TSessions::Add(std::shared_ptr<TSession> aSession) {
  std::lock_guard lock(fLock);
  AddLocked(std::move(aSession));
}

TSessions::TUse TSessions::AddInUse(std::shared_ptr<TSession> aSession) {
  std::lock_guard lock(fLock);
  // Raised before the session enters the store, so it is never there without a user before the
  // caller gets it.
  ++aSession->fUsers;
  AddLocked(aSession);
  return TUse(this, std::move(aSession));
}

void TSessions::AddLocked(std::shared_ptr<TSession> aSession) {
  if (aSession->fStoreOrder != 0)
    return; // already in a store
  // Numbers start at 1, which leaves 0 free to mean that the session is in no store.
  aSession->fStoreOrder = fNextOrder++;
  IndexLocked(aSession, aSession->ID());
  QueueForDropLocked(aSession);
  // Comes last because the pointer is moved away here, while the index and the queue still needed
  // it.
  fItems.emplace(aSession->fStoreOrder, std::move(aSession));
}

void TSessions::IndexLocked(const std::shared_ptr<TSession>& aSession, std::string aID) {
  // Remembers the key used in the index, since the session's own ID may change before the entry is
  // taken out. A session with an empty ID gets no entry and cannot be found by identifier.
  aSession->fIndexedID = aID;
  if (!aID.empty())
    fIndex[std::move(aID)].push_back(aSession);
}

void TSessions::UnindexLocked(const std::shared_ptr<TSession>& aSession) {
  // Searches by the remembered key: when Update calls this, ID() already gives the new one.
  const auto found = fIndex.find(aSession->fIndexedID);
  if (found != fIndex.end()) {
    std::erase(found->second, aSession);
    if (found->second.empty())
      fIndex.erase(found);
  }
  aSession->fIndexedID.clear();
}

void TSessions::QueueForDropLocked(const std::shared_ptr<TSession>& aSession) {
  // The flag keeps a session from being queued twice, however often Update is called for it.
  if (!aSession->fDropQueued && aSession->Disposable()) {
    aSession->fDropQueued = true;
    fDropQueue.push_back(aSession);
  }
}

void TSessions::RemoveLocked(TItems::iterator aItem) {
  // A copy, because erasing the item destroys the map's own pointer, and the session is still
  // needed until then.
  const std::shared_ptr<TSession> session = aItem->second;
  UnindexLocked(session);
  session->fStoreOrder = 0;
  fItems.erase(aItem);
}

void TSessions::Update(const TSession& aSession) {
  std::lock_guard lock(fLock);
  // Each store numbers its sessions from 1, so an equal order number may belong to another store's
  // session; comparing the pointers as well rules that out.
  const auto item = fItems.find(aSession.fStoreOrder);
  if (aSession.fStoreOrder == 0 || item == fItems.end() || item->second.get() != &aSession)
    return;
  const std::shared_ptr<TSession>& session = item->second;
  std::string id = session->ID();
  if (id != session->fIndexedID) {
    UnindexLocked(session);
    IndexLocked(session, std::move(id));
  }
  QueueForDropLocked(session);
}

bool TSessions::DeleteOldSessions(TDateTime aNow) {
  // For noon on 15 December the limit is 11:59:59.999 on the 14th. A session created at that very
  // moment stays; an earlier one goes.
  const TDateTime limit = aNow - MaxAge - std::chrono::milliseconds(1);
  bool persistentRemoved = false;
  std::vector<std::shared_ptr<TSession>> removed;
  {
    std::lock_guard lock(fLock);
    // Goes through the whole store, since creation times can be set or loaded and need not follow
    // store order.
    for (auto item = fItems.begin(); item != fItems.end();) {
      const auto& session = item->second;
      // A request working with the session (a login waiting for NAV) keeps it.
      if (session->fUsers == 0 && session->CreatedAt() < limit) {
        // Asked before RemoveLocked, because session refers to the pointer inside the map item
        // that is erased there.
        persistentRemoved = persistentRemoved || session->Persistent();
        removed.push_back(session);
        // Taken before the removal, which invalidates item.
        const auto next = std::next(item);
        RemoveLocked(item);
        item = next;
      } else {
        ++item;
      }
    }
  }
  TellEnded(removed);
  return persistentRemoved;
}

void TSessions::MakeRoom(std::size_t aLimit) {
  std::vector<std::shared_ptr<TSession>> removed;
  {
    std::lock_guard lock(fLock);
    std::vector<std::shared_ptr<TSession>> inUse;
    // With 10000 sessions and a limit of 10000, one goes and 9999 remain. The loop also ends when
    // the queue is empty, so sessions that are logged in or in use can keep the store above the
    // limit.
    while (fItems.size() >= aLimit && !fDropQueue.empty()) {
      // The queue holds weak pointers and may still name sessions that are gone or were removed by
      // the sweep; such entries are simply discarded.
      const std::shared_ptr<TSession> session = fDropQueue.front().lock();
      fDropQueue.pop_front();
      if (!session || session->fStoreOrder == 0)
        continue;
      // The entry has left the queue, so the flag is cleared to let Update queue the session again
      // later.
      session->fDropQueued = false;
      if (!session->Disposable())
        continue; // logged in meanwhile; queued again once it logs out
      if (session->fUsers > 0) {
        // Set aside until the loop is over; put back at once, it would be the next one taken again
        // and again.
        inUse.push_back(session);
        continue;
      }
      removed.push_back(session);
      RemoveLocked(fItems.find(session->fStoreOrder));
    }
    // Sessions in use keep their place at the front of the queue.
    for (auto session = inUse.rbegin(); session != inUse.rend(); ++session) {
      (*session)->fDropQueued = true;
      // Walking backwards keeps the order: for A and B set aside, B is pushed first and then A,
      // which leaves A in front.
      fDropQueue.push_front(*session);
    }
  }
  // Called without the store's lock, so the handler may use the store itself.
  TellEnded(removed);
}

void TSessions::TellEnded(const std::vector<std::shared_ptr<TSession>>& aSessions) const {
  if (fEndedHandler)
    for (const auto& session : aSessions)
      fEndedHandler(*session);
}

std::size_t TSessions::Count() const {
  std::lock_guard lock(fLock);
  return fItems.size();
}

// The result is a snapshot: its pointers keep the sessions alive even if the store removes them
// afterwards.
std::vector<std::shared_ptr<TSession>> TSessions::Items() const {
  std::lock_guard lock(fLock);
  std::vector<std::shared_ptr<TSession>> items;
  items.reserve(fItems.size());
  for (const auto& [order, session] : fItems)
    items.push_back(session);
  return items;
}

void TSessions::Load(const std::filesystem::path& aFileName) {
  // A missing file gives an empty store; one that exists but cannot be read (a folder in its
  // place, no permission) raises, so that it is never overwritten by an empty one.
  const config::TIniFile file(aFileName.string());
  // A negative count becomes 0, and 200000 becomes 100000.
  const int count = std::clamp(file.ReadInteger(kCommonSection, "Count", 0), 0, MaxLoadedSessions);
  std::vector<std::shared_ptr<TSession>> sessions;
  sessions.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<TSession> session = NewSession();
    session->Load(file, "Session" + std::to_string(i));
    sessions.push_back(std::move(session));
  }
  // The sessions were all built before this point, so an exception while reading them leaves the
  // store as it was.
  std::lock_guard lock(fLock);
  for (auto& session : sessions)
    AddLocked(std::move(session));
}

void TSessions::Save(const std::filesystem::path& aFileName) const {
  // Taken before the list is copied, so a save with an older list cannot replace the file of a
  // newer one.
  std::lock_guard saving(fSaveLock);
  // Only the list is copied under the store's lock; each session is read under its own lock
  // while the file is built, so requests never wait for the writing.
  const std::vector<std::shared_ptr<TSession>> items = Items();
  config::TIniFile file;
  int count = 0;
  // The number rises only for sessions that are written. If the second of three is not persistent,
  // the file gets Session0 and Session1 with a count of 2, the unbroken row Load expects.
  for (const auto& session : items)
    if (session->Persistent())
      session->Save(file, "Session" + std::to_string(count++));
  // The count is known only after the loop but stands ahead of the sessions in the file, so it is
  // built separately and joined below.
  config::TIniFile text;
  text.WriteInteger(kCommonSection, "Count", count);
  WriteFileAtomically(aFileName,
                      count == 0 ? text.ToText() : text.ToText() + "\r\n" + file.ToText());
}

} // namespace quillet::env
