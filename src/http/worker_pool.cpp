#include "http/worker_pool.h"

namespace quillet::http {

TWorkerPool::TWorkerPool(std::size_t aMaxIdle, std::chrono::milliseconds aLinger)
    : fMaxIdle(aMaxIdle), fLinger(aLinger) {}

TWorkerPool::~TWorkerPool() {
  Join();
}

void TWorkerPool::Post(std::function<void()> aJob) {
  std::unique_lock lock(fMutex);
  ReapEnded(lock);
  fJobs.push_back(std::move(aJob));
  if (fIdle < fJobs.size()) {
    fThreads.emplace_back([this] { Work(); });
    return;
  }
  // Woken after the unlock, the worker finds the mutex free instead of blocking on it at once.
  lock.unlock();
  fWake.notify_one();
}

void TWorkerPool::Join() {
  std::list<std::thread> threads;
  {
    std::unique_lock lock(fMutex);
    fJoining = true;
    fWake.notify_all();
    threads.swap(fThreads);
  }
  for (std::thread& thread : threads)
    thread.join();
  std::unique_lock lock(fMutex);
  fEnded.clear();
  fJoining = false;
}

void TWorkerPool::Work() {
  std::unique_lock lock(fMutex);
  for (;;) {
    ++fIdle;
    const auto wanted = [this] { return fJoining || !fJobs.empty(); };
    if (fIdle > fMaxIdle) // a spare worker: it waits a while for work, then ends
      fWake.wait_for(lock, fLinger, wanted);
    else
      fWake.wait(lock, wanted);
    --fIdle;
    if (fJobs.empty()) // woken to end, or no work came in time
      break;
    std::function<void()> job = std::move(fJobs.front());
    fJobs.pop_front();
    lock.unlock();
    job();
    job = nullptr; // release what the job holds before waiting again
    lock.lock();
  }
  if (!fJoining)
    fEnded.push_back(std::this_thread::get_id());
}

void TWorkerPool::ReapEnded(std::unique_lock<std::mutex>& aLock) {
  (void)aLock; // held by the caller: the ended workers only wait for it to return
  for (std::thread::id id : fEnded)
    for (auto it = fThreads.begin(); it != fThreads.end(); ++it)
      if (it->get_id() == id) {
        it->join();
        fThreads.erase(it);
        break;
      }
  fEnded.clear();
}

} // namespace quillet::http
