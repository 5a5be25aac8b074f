#include "env/local_folder_store.h"

#include "env/folder_file.h"
#include "env/generated_files.h"
#include "platform/file_output.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace quillet::env {

namespace {

constexpr std::chrono::seconds kTouchInterval{10};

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

TLocalFolderStore::TLocalFolderStore(std::filesystem::path aFolder, IServerEvents& aEvents,
                                     std::function<void()> aPrepareFolder)
    : fFolder(std::move(aFolder)), fEvents(aEvents), fPrepareFolder(std::move(aPrepareFolder)) {}

bool TLocalFolderStore::Reuse(const std::string& aName) {
  const std::filesystem::path file = fFolder / aName;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  // Touching a file on every page costs a journal write that can stall under load; a file
  // touched in the last seconds keeps far more of its lifetime (a minute at least) than the
  // moments a browser needs to fetch it.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - info.st_mtim.tv_sec < kTouchInterval.count() &&
      info.st_mtim.tv_sec <= now.tv_sec)
    return true;
  // A file the sweep removes right now is simply written again by the caller.
  return ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

void TLocalFolderStore::Write(const std::string& aName, std::span<const std::byte> aContent,
                              bool aCredentials) {
  if (fPrepareFolder)
    fPrepareFolder();
  else
    std::filesystem::create_directories(fFolder);
  platform::WriteFileReplacing(fFolder / aName, aContent, aCredentials ? 0600 : 0644);
}

void TLocalFolderStore::Remove(const std::string& aName) {
  std::error_code error;
  std::filesystem::remove(fFolder / aName, error);
}

void TLocalFolderStore::Serve(const std::string& aName, const TEnvironmentRequest& aRequest,
                              http::TResponse& aResponseInfo) {
  ServeFolderFile(fFolder, aName, aRequest, aResponseInfo);
}

TGeneratedFileStats TLocalFolderStore::Sweep(const TGeneratedFileSweepLimits& aLimits) {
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
    if (modified < aLimits.Before || (credentials && (modified < aLimits.CredentialsBefore ||
                                                      modified > aLimits.CredentialsAfter))) {
      std::error_code removeError;
      if (std::filesystem::remove(entry->path(), removeError) || !removeError)
        continue;
      fEvents.GeneratedFileNotDeleted(entry->path().string(), removeError.message());
    }
    ++left.Files;
    left.Bytes += static_cast<std::uint64_t>(info.st_size);
  }
  return left;
}

TGeneratedFileStats TLocalFolderStore::Count() const {
  TGeneratedFileStats held;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(fFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!IsSweptFileName(entry->path().filename().string()))
      continue;
    struct stat info {};
    // Removed meanwhile, or no regular file: not counted.
    if (::lstat(entry->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    ++held.Files;
    held.Bytes += static_cast<std::uint64_t>(info.st_size);
  }
  return held;
}

} // namespace quillet::env
