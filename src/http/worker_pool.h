#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::http {

// Threads for request handlers. A handler may block for seconds (a NAV call), so a job never
// waits for a busy worker: when no worker is idle, a new one starts. The server admits no
// more requests than its connection cap, which therefore also bounds the number of workers.
// Workers beyond aMaxIdle end when they fall idle, so a burst leaves no crowd of threads.
class TWorkerPool {
public:
  explicit TWorkerPool(std::size_t aMaxIdle);
  ~TWorkerPool(); // Join
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  void Post(std::function<void()> aJob);
  // Runs every job already posted to its end, then ends all workers. Posting afterwards
  // starts the pool again.
  void Join();

private:
  void Work();
  void ReapEnded(std::unique_lock<std::mutex>& aLock);

  const std::size_t fMaxIdle;
  std::mutex fMutex;
  std::condition_variable fWake;
  std::deque<std::function<void()>> fJobs;
  std::list<std::thread> fThreads;
  std::vector<std::thread::id> fEnded;
  std::size_t fIdle = 0;
  bool fJoining = false;
};

} // namespace quillet::http
