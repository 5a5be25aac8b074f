#pragma once

#include "env/server_events.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

namespace quillet::env {

// What the temporary folder holds in generated files, as the last sweep counted it.
struct TGeneratedFileStats {
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

// True for the files the sweep may delete: generated files (32 hexadecimal digits with ".wav",
// ".jpg", ".pdf" or ".reg"), page logs ("2026-12-14 130533123.html", with "-<n>" when two fell
// into one millisecond) and partial files of interrupted writes (".<name>.<digits>.part").
// Session files and anything else in the folder are never swept.
bool IsSweptFileName(std::string_view aName);

// The server's one background task: deletes generated files older than their lifetime from the
// temporary folder, at start and then every Interval. Files that hold credentials (written
// readable by the owner only) live CredentialLifetime at most, whatever the lifetime says. A file
// that is being written is never touched: writes go to a partial file that is renamed when
// complete, and a partial file is only removed long after any write would have ended.
class TGeneratedFileSweep {
public:
  static constexpr std::chrono::minutes Interval{1};
  static constexpr std::chrono::minutes CredentialLifetime{15};

  // Starts the task; the first sweep runs at once. aEvents: where a file that cannot be deleted
  // is reported; it outlives the sweep.
  TGeneratedFileSweep(std::filesystem::path aFolder, std::chrono::minutes aLifetime,
                      IServerEvents& aEvents);
  ~TGeneratedFileSweep();
  TGeneratedFileSweep(const TGeneratedFileSweep&) = delete;
  TGeneratedFileSweep& operator=(const TGeneratedFileSweep&) = delete;

  // One sweep as of aNow, in the caller's thread; returns what is left.
  TGeneratedFileStats
  SweepNow(std::filesystem::file_time_type aNow = std::filesystem::file_time_type::clock::now());
  // What the last sweep left in the folder; cheap, for metrics.
  TGeneratedFileStats Stats() const;
  // How many sweeps have run.
  std::uint64_t Sweeps() const { return fSweeps.load(); }

private:
  void Run(std::stop_token aStop);

  const std::filesystem::path fFolder;
  const std::chrono::minutes fLifetime;
  IServerEvents& fEvents;
  std::atomic<std::uint64_t> fFiles{0};
  std::atomic<std::uint64_t> fBytes{0};
  std::atomic<std::uint64_t> fSweeps{0};
  std::mutex fLock;
  std::condition_variable_any fWake;
  std::mutex fSweeping; // one sweep at a time
  std::jthread fThread;
};

} // namespace quillet::env
