#pragma once

#include <chrono>
#include <mutex>

namespace quillet::app {

// Lets the requests of one terminal session through one at a time. A terminal that sends twice
// (a double tap, a scanner suffix sent twice, a re-sent post) would otherwise run two NAV calls
// on one NAV session at once; requests of other sessions never wait here.
class TRequestGate {
public:
  using TEntry = std::unique_lock<std::timed_mutex>;

  // Waits at most aLimit for the requests before; the entry owns the gate while it lives and
  // owns nothing when the wait ran out.
  TEntry Enter(std::chrono::milliseconds aLimit) {
    TEntry entry(fMutex, std::defer_lock);
    (void)entry.try_lock_for(aLimit);
    return entry;
  }

private:
  std::timed_mutex fMutex;
};

} // namespace quillet::app
