#pragma once

#include "env/generated_file_store.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quillet::env {

class TGeneratedFiles;

// The server's one background task: sweeps the generated files (TGeneratedFiles::Sweep) at start
// and then every Interval. A file that is being written is never touched: writes go to a partial
// file that is renamed when complete, and a partial file is only removed long after any write
// would have ended.
class TGeneratedFileSweep {
public:
  static constexpr std::chrono::minutes Interval{1};

  // Starts the task; the first sweep runs at once. aFiles outlives the sweep.
  explicit TGeneratedFileSweep(TGeneratedFiles& aFiles);
  ~TGeneratedFileSweep();
  TGeneratedFileSweep(const TGeneratedFileSweep&) = delete;
  TGeneratedFileSweep& operator=(const TGeneratedFileSweep&) = delete;

  // One sweep as of aNow, in the caller's thread; returns what is left.
  TGeneratedFileStats
  SweepNow(std::filesystem::file_time_type aNow = std::filesystem::file_time_type::clock::now());
  // What the last sweep left; cheap.
  TGeneratedFileStats Stats() const;
  // How many sweeps have run.
  std::uint64_t Sweeps() const { return fSweeps.load(); }

private:
  void Run(std::stop_token aStop);

  TGeneratedFiles& fFiles;
  std::atomic<std::uint64_t> fFilesLeft{0};
  std::atomic<std::uint64_t> fBytesLeft{0};
  std::atomic<std::uint64_t> fSweeps{0};
  std::mutex fLock;
  std::condition_variable_any fWake;
  std::mutex fSweeping; // one sweep at a time
  std::jthread fThread;
};

} // namespace quillet::env
