// The worker pool: no job waits for a busy worker, and after a burst the spare workers serve
// the next jobs for a while instead of new threads.
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace quillet::http {
namespace {

// Runs aCount jobs that all wait until each of them has started, so each needs a worker of its
// own; returns the threads they ran on (kernel thread ids).
std::set<pid_t> RunTogether(TWorkerPool& aPool, std::size_t aCount) {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t started = 0;
  std::size_t finished = 0;
  std::set<pid_t> threads;
  for (std::size_t i = 0; i < aCount; ++i)
    aPool.Post([&] {
      std::unique_lock lock(mutex);
      threads.insert(gettid());
      ++started;
      changed.notify_all();
      changed.wait(lock, [&] { return started == aCount; });
      ++finished;
      changed.notify_all();
    });
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return finished == aCount; });
  return threads;
}

TEST(WorkerPool, JobsNeverWaitAndSpareWorkersServeTheNextBurst) {
  TWorkerPool pool(2, std::chrono::seconds(30));
  const std::set<pid_t> first = RunTogether(pool, 6);
  EXPECT_EQ(first.size(), 6u);
  // Give the six a moment to fall idle: then the next burst finds them all.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::set<pid_t> second = RunTogether(pool, 6);
  for (pid_t id : second)
    EXPECT_EQ(first.count(id), 1u) << "a new thread although six workers were idle";
}

// How many of aThreads still run (an ended thread not yet joined does not). Only the pool's own
// threads count: a sanitizer's runtime may start threads of its own at any time.
std::size_t Running(const std::set<pid_t>& aThreads) {
  std::size_t count = 0;
  for (pid_t id : aThreads)
    count += std::filesystem::exists("/proc/self/task/" + std::to_string(id)) ? 1 : 0;
  return count;
}

TEST(WorkerPool, SpareWorkersEndAfterTheirLingerAndThePoolGoesOn) {
  TWorkerPool pool(1, std::chrono::milliseconds(20));
  const std::set<pid_t> workers = RunTogether(pool, 4);
  EXPECT_EQ(workers.size(), 4u);
  // The three spare workers end; the one the pool keeps idle stays.
  for (int i = 0; i < 100 && Running(workers) > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Running(workers), 1u);
  // New jobs still each get a worker at once.
  EXPECT_EQ(RunTogether(pool, 4).size(), 4u);
  pool.Join();
  EXPECT_EQ(RunTogether(pool, 2).size(), 2u); // posting after Join starts the pool again
}

} // namespace
} // namespace quillet::http
