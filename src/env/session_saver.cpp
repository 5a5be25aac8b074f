#include "env/session_saver.h"

#include <exception>
#include <utility>

namespace quillet::env {

TSessionSaver::TSessionSaver(TSave aSave, TReport aReport)
    : fSave(std::move(aSave)), fReport(std::move(aReport)),
      fThread([this](std::stop_token aStop) { Run(aStop); }) {}

TSessionSaver::~TSessionSaver() {
  fThread.request_stop();
  fWake.notify_all();
  fThread.join();
}

void TSessionSaver::Request() {
  {
    std::lock_guard lock(fLock);
    fPending = true;
  }
  fWake.notify_all();
}

void TSessionSaver::SaveNow() {
  std::lock_guard saving(fSaving);
  {
    std::lock_guard lock(fLock);
    fPending = false;
  }
  fSave();
  std::lock_guard lock(fLock);
  fHealthy = true;
}

bool TSessionSaver::Healthy() const {
  std::lock_guard lock(fLock);
  return fHealthy;
}

void TSessionSaver::Run(std::stop_token aStop) {
  std::unique_lock lock(fLock);
  for (;;) {
    fWake.wait(lock, aStop, [this] { return fPending; });
    // Let the requests of a burst gather, then write them all with one save.
    if (!aStop.stop_requested())
      fWake.wait_for(lock, aStop, Delay, [] { return false; });
    if (aStop.stop_requested())
      return; // the save at stop writes what is pending
    lock.unlock();
    bool failed = false;
    {
      std::lock_guard saving(fSaving);
      lock.lock();
      const bool write = std::exchange(fPending, false);
      lock.unlock();
      if (write) {
        try {
          fSave();
        } catch (const std::exception& e) {
          failed = true;
          lock.lock();
          // Reported once per series of failures; the save is tried again after a pause.
          const bool first = std::exchange(fHealthy, false);
          fPending = true;
          lock.unlock();
          if (first)
            fReport(e.what());
        }
      }
    }
    lock.lock();
    if (failed)
      fWake.wait_for(lock, aStop, RetryPause, [] { return false; });
    else
      fHealthy = true;
  }
}

} // namespace quillet::env
