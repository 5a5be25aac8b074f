/*
 * Keeps one session's latest activity and its handle under a single lock, so a snapshot never
 * shows half of a note.
 */
#include "env/session_activity.h"

#include "platform/random.h"

namespace quillet::env {

void TSessionActivity::NoteRequest(std::string aRemoteIP, std::string aBrowser,
                                   std::chrono::system_clock::time_point aWhen) {
  std::lock_guard lock(fLock);
  fRecord.LastRequest = aWhen;
  fRecord.RemoteIP = std::move(aRemoteIP);
  fRecord.Browser = std::move(aBrowser);
}

void TSessionActivity::NoteScreen(std::string aApp, std::string aScreen) {
  std::lock_guard lock(fLock);
  fRecord.LastApp = std::move(aApp);
  fRecord.Screen = std::move(aScreen);
}

void TSessionActivity::NoteNavCall(const metrics::TNavCall& aCall) {
  std::lock_guard lock(fLock);
  fRecord.LastNavCall = aCall;
}

TSessionActivitySnapshot TSessionActivity::Snapshot() const {
  std::lock_guard lock(fLock);
  // The returned copy is made before the lock is released, so the caller reads it without locking.
  return fRecord;
}

std::string TSessionActivity::Handle() const {
  std::lock_guard lock(fLock);
  // Checked and made under the lock: two first callers at once get the same handle.
  if (fHandle.empty())
    fHandle = platform::GuidToHex(platform::NewGuid());
  return fHandle;
}

void TSessionActivity::AdoptHandle(std::string aHandle) {
  std::lock_guard lock(fLock);
  // A non-empty aHandle also replaces one already made here.
  if (!aHandle.empty())
    fHandle = std::move(aHandle);
}

bool TSessionActivity::HasHandle(std::string_view aHandle) const {
  std::lock_guard lock(fLock);
  // Without the first test, an empty aHandle would match a session whose handle is not made yet.
  return !fHandle.empty() && fHandle == aHandle;
}

} // namespace quillet::env
