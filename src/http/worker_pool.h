#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet::http {

// Threads for request handlers. A handler may block for seconds (a NAV call), so a job never
// waits for a busy worker: when no worker is idle, a new one starts. The server admits no
// more requests than its connection cap, which therefore also bounds the number of workers.
// Workers beyond aMaxIdle end once they have been idle for aLinger, so a burst leaves no crowd
// of threads, while a steady load of many terminals does not start and end a thread per request.
// A job goes straight to the worker that fell idle last: its stack and data are still in the
// processor's caches, and the workers idle the longest are the ones that end.
class TWorkerPool {
public:
  static constexpr std::chrono::seconds kDefaultLinger{30};

  explicit TWorkerPool(std::size_t aMaxIdle, std::chrono::milliseconds aLinger = kDefaultLinger);
  ~TWorkerPool(); // Join
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  void Post(std::function<void()> aJob);
  // Runs every job already posted to its end, then ends all workers. Posting afterwards
  // starts the pool again.
  void Join();

private:
  // An idle worker, waiting for a job of its own or the word to end; lives on its thread.
  struct TIdle {
    std::condition_variable Wake;
    std::function<void()> Job;
    bool End = false;
  };

  void Work(std::function<void()> aJob);
  void ReapEnded(std::unique_lock<std::mutex>& aLock);

  const std::size_t fMaxIdle;
  const std::chrono::milliseconds fLinger;
  std::mutex fMutex;
  std::vector<TIdle*> fIdle; // the one idle the shortest last
  std::list<std::thread> fThreads;
  std::vector<std::thread::id> fEnded;
  bool fJoining = false;
};

} // namespace quillet::http
