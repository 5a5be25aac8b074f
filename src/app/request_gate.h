#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillet::app {

// Lets the requests of one terminal session through one at a time. A terminal that sends twice
// (a double tap, a scanner suffix sent twice, a re-sent post) would otherwise run two NAV calls
// on one NAV session at once; requests of other sessions never wait here.
// A flag under a plain mutex and a condition variable rather than std::timed_mutex: thread
// checkers (ThreadSanitizer) see these waits, while they miss the timed lock's.
class TRequestGate {
public:
  // Owns the gate while it lives, or nothing when the wait ran out.
  class TEntry {
  public:
    explicit TEntry(TRequestGate* aGate) : fGate(aGate) {}
    ~TEntry() {
      if (fGate)
        fGate->Leave();
    }
    TEntry(TEntry&& aOther) noexcept : fGate(aOther.fGate) { aOther.fGate = nullptr; }
    TEntry(const TEntry&) = delete;
    TEntry& operator=(const TEntry&) = delete;
    TEntry& operator=(TEntry&&) = delete;

    bool owns_lock() const { return fGate != nullptr; }

  private:
    TRequestGate* fGate;
  };

  // Waits at most aLimit for the requests before.
  TEntry Enter(std::chrono::milliseconds aLimit) {
    std::unique_lock lock(fMutex);
    if (!fLeft.wait_for(lock, aLimit, [this] { return !fBusy; }))
      return TEntry(nullptr);
    fBusy = true;
    return TEntry(this);
  }

private:
  void Leave() {
    {
      const std::lock_guard lock(fMutex);
      fBusy = false;
    }
    fLeft.notify_one();
  }

  std::mutex fMutex;
  std::condition_variable fLeft;
  bool fBusy = false;
};

} // namespace quillet::app
