/*
 * Keeps the contents of a folder's plain files in memory and answers requests from there. The
 * constructor fills the map through Read; Serve then checks the file on disk with lstat for each
 * request it gets a plain name for, and reads the file anew when the cached entry no longer
 * matches. Entries are shared pointers that stay unchanged once they are in the map, so the lock
 * covers just the map and the byte total, not the reading or the answering.
 */
#include "env/resource_cache.h"

#include "env/folder_file.h"
#include "http/http_date.h"
#include "http/response.h"
#include "platform/retry_on_interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

namespace quillet::env {

namespace {

// Device and inode catch a file replaced by renaming another over it; size and the modification
// time to the nanosecond catch one rewritten in place.
bool SameFile(const struct stat& aInfo, dev_t aDevice, ino_t aInode, off_t aSize,
              const timespec& aModified) {
  return S_ISREG(aInfo.st_mode) && aInfo.st_dev == aDevice && aInfo.st_ino == aInode &&
         aInfo.st_size == aSize && aInfo.st_mtim.tv_sec == aModified.tv_sec &&
         aInfo.st_mtim.tv_nsec == aModified.tv_nsec;
}

http::TSysTime ToSysTime(const timespec& aTime) {
  return http::TSysTime{std::chrono::duration_cast<http::TSysTime::duration>(
      std::chrono::seconds(aTime.tv_sec) + std::chrono::nanoseconds(aTime.tv_nsec))};
}

// The whole file behind aFd, or false when it could not be read completely.
bool ReadAll(int aFd, std::size_t aSize, std::string& aContent) {
  aContent.resize(aSize);
  std::size_t done = 0;
  // One read may deliver less than was asked for: of 10000 bytes the first may bring 4096, and the
  // next starts at offset 4096 and asks for 5904.
  while (done < aSize) {
    const ssize_t got = platform::RetryOnInterrupt(
        [&] { return ::read(aFd, aContent.data() + done, aSize - done); });
    // Zero before aSize bytes means the file has shrunk since fstat; a shortened content must not
    // be cached.
    if (got <= 0)
      return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

} // namespace

TResourceCache::TResourceCache(std::filesystem::path aFolder) : fFolder(std::move(aFolder)) {
  // With the error code a folder that cannot be opened gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (IsPlainFileName(name))
      Read(name);
  }
}

std::shared_ptr<const TResourceCache::TEntry> TResourceCache::Find(const std::string& aName) const {
  std::shared_lock lock(fMutex);
  const auto found = fEntries.find(aName);
  return found == fEntries.end() ? nullptr : found->second;
}

std::shared_ptr<const TResourceCache::TEntry> TResourceCache::Read(const std::string& aName) {
  const std::filesystem::path file = fFolder / aName;
  // As SmartServeFile: the last component is not followed, a FIFO does not stall the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat info {};
  auto entry = std::make_shared<TEntry>();
  const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<std::size_t>(info.st_size) <= kMaxFileBytes &&
                    ReadAll(fd, static_cast<std::size_t>(info.st_size), entry->Content);
  ::close(fd);
  if (!read)
    return nullptr;
  entry->Device = info.st_dev;
  entry->Inode = info.st_ino;
  entry->Size = info.st_size;
  entry->Modified = info.st_mtim;

  // Locked only now, so that a slow disk does not hold up Find.
  std::unique_lock lock(fMutex);
  auto& slot = fEntries[aName];
  const std::size_t before = slot ? slot->Content.size() : 0;
  // A replaced entry's bytes are taken off first: with 1000 in total, 300 old and 500 new, 1200 is
  // compared with the limit.
  if (fTotalBytes - before + entry->Content.size() > kMaxTotalBytes) {
    // The lookup above created an empty slot for a new name. An older entry stays, but Serve
    // compares it with the file before using it.
    if (!slot)
      fEntries.erase(aName);
    return nullptr;
  }
  fTotalBytes = fTotalBytes - before + entry->Content.size();
  slot = entry;
  return entry;
}

bool TResourceCache::Serve(std::string_view aDocument, const http::TRequest& aRequest,
                           http::TResponse& aResponse, bool aMayRead) {
  if (!IsPlainFileName(aDocument))
    return false;
  const std::string name(aDocument);
  const std::filesystem::path file = fFolder / name;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  std::shared_ptr<const TEntry> entry = Find(name);
  if (!entry || !SameFile(info, entry->Device, entry->Inode, entry->Size, entry->Modified)) {
    // Refusing here leaves aResponse untouched.
    if (!aMayRead || static_cast<std::size_t>(info.st_size) > kMaxFileBytes)
      return false;
    entry = Read(name);
    if (!entry)
      return false;
  }
  // The answer shares the entry: the content stays alive while it is written, even if the file
  // is read anew meanwhile.
  std::shared_ptr<const std::string> content(entry, &entry->Content);
  aResponse.ServeFileContent(aRequest, file, ToSysTime(entry->Modified), std::move(content));
  return true;
}

} // namespace quillet::env
