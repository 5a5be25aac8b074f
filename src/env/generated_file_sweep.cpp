#include "env/generated_file_sweep.h"

#include "env/generated_files.h"

namespace quillet::env {

TGeneratedFileSweep::TGeneratedFileSweep(TGeneratedFiles& aFiles)
    : fFiles(aFiles), fThread([this](std::stop_token aStop) { Run(aStop); }) {}

TGeneratedFileSweep::~TGeneratedFileSweep() {
  // SweepNow does not look at the stop token, so a sweep under way finishes before join returns.
  fThread.request_stop();
  fWake.notify_all();
  fThread.join();
}

TGeneratedFileStats TGeneratedFileSweep::Stats() const {
  return {fFilesLeft.load(), fBytesLeft.load()};
}

TGeneratedFileStats TGeneratedFileSweep::SweepNow(std::filesystem::file_time_type aNow) {
  std::lock_guard sweeping(fSweeping);
  const TGeneratedFileStats left = fFiles.Sweep(aNow, Interval);
  fFilesLeft = left.Files;
  fBytesLeft = left.Bytes;
  ++fSweeps;
  return left;
}

void TGeneratedFileSweep::Run(std::stop_token aStop) {
  std::unique_lock lock(fLock);
  while (!aStop.stop_requested()) {
    lock.unlock();
    SweepNow();
    lock.lock();
    // The predicate is constantly false, so a stray wake-up does not start an early sweep; only
    // the elapsed interval or a stop request ends the wait.
    fWake.wait_for(lock, aStop, Interval, [] { return false; });
  }
}

} // namespace quillet::env
