#include "env/generated_file_sweep.h"

#include "env/resource_temp.h"

#include <algorithm>
#include <sys/stat.h>

namespace quillet::env {

namespace {

bool AllDigits(std::string_view aText) {
  return !aText.empty() &&
         std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2026-12-14 130533123" (date, blank, hours to milliseconds), as the page log names it.
bool IsLogStamp(std::string_view aText) {
  if (aText.size() != 20)
    return false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    const bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == ' ' : c >= '0' && c <= '9';
    if (!ok)
      return false;
  }
  return true;
}

bool IsPageLogName(std::string_view aName) {
  if (!aName.ends_with(".html"))
    return false;
  std::string_view stem = aName.substr(0, aName.size() - 5);
  if (stem.size() > 20 && stem[20] == '-') {
    if (!AllDigits(stem.substr(21)))
      return false;
    stem = stem.substr(0, 20);
  }
  return IsLogStamp(stem);
}

} // namespace

bool IsSweptFileName(std::string_view aName) {
  if (aName.starts_with('.'))
    return aName.size() > 6 && aName.ends_with(".part");
  if (IsGeneratedFileName(aName))
    return true;
  // Start-up files for download, removed once sent; left over only by an interrupted run.
  if (aName.size() == 36 && aName.ends_with(".reg"))
    return std::all_of(aName.begin(), aName.begin() + 32, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
  return IsPageLogName(aName);
}

TGeneratedFileSweep::TGeneratedFileSweep(std::filesystem::path aFolder,
                                         std::chrono::minutes aLifetime, IServerEvents& aEvents)
    : fFolder(std::move(aFolder)), fLifetime(aLifetime), fEvents(aEvents),
      fThread([this](std::stop_token aStop) { Run(aStop); }) {}

TGeneratedFileSweep::~TGeneratedFileSweep() {
  fThread.request_stop();
  fWake.notify_all();
  fThread.join();
}

TGeneratedFileStats TGeneratedFileSweep::Stats() const {
  return {fFiles.load(), fBytes.load()};
}

TGeneratedFileStats TGeneratedFileSweep::SweepNow(std::filesystem::file_time_type aNow) {
  std::lock_guard sweeping(fSweeping);
  // One interval less than the limit: a sweep comes only every Interval.
  const auto credentialLimit = aNow - (CredentialLifetime - Interval);
  const auto limit = aNow - fLifetime;
  TGeneratedFileStats left;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(fFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!IsSweptFileName(name))
      continue;
    struct stat info {};
    // Only regular files, never what a link points to.
    if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    std::error_code timeError;
    const auto modified = std::filesystem::last_write_time(entry->path(), timeError);
    if (timeError)
      continue;
    const bool credentials = (info.st_mode & 0077) == 0 && IsGeneratedFileName(name);
    if (modified < limit || (credentials && modified < credentialLimit)) {
      std::error_code removeError;
      if (std::filesystem::remove(entry->path(), removeError) || !removeError)
        continue;
      fEvents.GeneratedFileNotDeleted(entry->path().string(), removeError.message());
    }
    ++left.Files;
    left.Bytes += static_cast<std::uint64_t>(info.st_size);
  }
  fFiles = left.Files;
  fBytes = left.Bytes;
  ++fSweeps;
  return left;
}

void TGeneratedFileSweep::Run(std::stop_token aStop) {
  std::unique_lock lock(fLock);
  while (!aStop.stop_requested()) {
    lock.unlock();
    SweepNow();
    lock.lock();
    fWake.wait_for(lock, aStop, Interval, [] { return false; });
  }
}

} // namespace quillet::env
