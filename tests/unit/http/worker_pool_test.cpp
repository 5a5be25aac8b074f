// The worker pool: no job waits for a busy worker, and after a burst the spare workers serve
// the next jobs for a while instead of new threads.
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace quillet::http {
namespace {

// Runs aCount jobs that all wait until each of them has started, so each needs a worker of its
// own; returns the threads they ran on.
std::set<std::thread::id> RunTogether(TWorkerPool& aPool, std::size_t aCount) {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t started = 0;
  std::size_t finished = 0;
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < aCount; ++i)
    aPool.Post([&] {
      std::unique_lock lock(mutex);
      threads.insert(std::this_thread::get_id());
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
  const std::set<std::thread::id> first = RunTogether(pool, 6);
  EXPECT_EQ(first.size(), 6u);
  // Give the six a moment to fall idle: then the next burst finds them all.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::set<std::thread::id> second = RunTogether(pool, 6);
  for (std::thread::id id : second)
    EXPECT_EQ(first.count(id), 1u) << "a new thread although six workers were idle";
}

// The threads of this process that are running (an ended thread not yet joined is not).
std::size_t LiveThreads() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

TEST(WorkerPool, SpareWorkersEndAfterTheirLingerAndThePoolGoesOn) {
  const std::size_t before = LiveThreads();
  TWorkerPool pool(1, std::chrono::milliseconds(20));
  EXPECT_EQ(RunTogether(pool, 4).size(), 4u);
  // The three spare workers end; the one the pool keeps idle stays.
  for (int i = 0; i < 100 && LiveThreads() > before + 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(LiveThreads(), before + 1);
  // New jobs still each get a worker at once.
  EXPECT_EQ(RunTogether(pool, 4).size(), 4u);
  pool.Join();
  EXPECT_EQ(RunTogether(pool, 2).size(), 2u); // posting after Join starts the pool again
}

} // namespace
} // namespace quillet::http
