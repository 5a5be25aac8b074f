#include "http/worker_pool.h"

#include <algorithm>

namespace quillet::http {

TWorkerPool::TWorkerPool(std::size_t aMaxIdle, std::chrono::milliseconds aLinger)
    : fMaxIdle(aMaxIdle), fLinger(aLinger) {}

TWorkerPool::~TWorkerPool() {
  Join();
}

void TWorkerPool::Post(std::function<void()> aJob) {
  std::unique_lock lock(fMutex);
  ReapEnded(lock);
  if (fIdle.empty()) {
    fThreads.emplace_back([this, job = std::move(aJob)]() mutable { Work(std::move(job)); });
    return;
  }
  TIdle* worker = fIdle.back();
  fIdle.pop_back();
  worker->Job = std::move(aJob);
  // Woken after the unlock, the worker finds the mutex free instead of blocking on it at once.
  lock.unlock();
  worker->Wake.notify_one();
}

void TWorkerPool::Join() {
  std::list<std::thread> threads;
  {
    std::unique_lock lock(fMutex);
    fJoining = true;
    for (TIdle* worker : fIdle) {
      worker->End = true;
      worker->Wake.notify_one();
    }
    fIdle.clear();
    threads.swap(fThreads);
  }
  for (std::thread& thread : threads)
    thread.join();
  std::unique_lock lock(fMutex);
  fEnded.clear();
  fJoining = false;
}

void TWorkerPool::Work(std::function<void()> aJob) {
  TIdle idle;
  std::function<void()> job = std::move(aJob);
  std::unique_lock lock(fMutex, std::defer_lock);
  for (;;) {
    job();
    job = nullptr; // release what the job holds before waiting again
    lock.lock();
    if (fJoining)
      break;
    fIdle.push_back(&idle);
    const auto given = [&idle] { return idle.Job || idle.End; };
    if (fIdle.size() > fMaxIdle) { // a spare worker: it waits a while for work, then ends
      if (!idle.Wake.wait_for(lock, fLinger, given)) {
        fIdle.erase(std::find(fIdle.begin(), fIdle.end(), &idle));
        break;
      }
    } else {
      idle.Wake.wait(lock, given);
    }
    if (!idle.Job) // told to end
      break;
    job = std::move(idle.Job);
    idle.Job = nullptr;
    lock.unlock();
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
