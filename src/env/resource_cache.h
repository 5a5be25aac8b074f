#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace quillet::http {
struct TRequest;
class TResponse;
} // namespace quillet::http

namespace quillet::env {

// The small files of a folder, held in memory so that a style sheet or a sound costs the
// listener one lstat instead of an open, a read and a close. A file is answered from memory only
// while its directory entry is still the regular file that was read (same device, inode, size
// and modification time): an edited or replaced file is read again, and a symbolic link or
// anything but a regular file is never answered from here. Bounded: files above kMaxFileBytes and
// files beyond kMaxTotalBytes stay on disk.
class TResourceCache {
public:
  static constexpr std::size_t kMaxFileBytes = 256 * 1024;
  static constexpr std::size_t kMaxTotalBytes = 16 * 1024 * 1024;

  // Reads the small regular files directly inside aFolder.
  explicit TResourceCache(std::filesystem::path aFolder);

  // Answers aDocument (a plain file name) from memory as SmartServeFile would from disk. With
  // aMayRead, a file not yet held or changed since is read now; without, the call never blocks
  // on more than the lstat. False: not answered, the caller serves the file its ordinary way.
  bool Serve(std::string_view aDocument, const http::TRequest& aRequest, http::TResponse& aResponse,
             bool aMayRead);

private:
  struct TEntry {
    std::string Content;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
  };

  std::shared_ptr<const TEntry> Find(const std::string& aName) const;
  // Reads the file anew; nothing when it is no regular file, too large or beyond the bound.
  std::shared_ptr<const TEntry> Read(const std::string& aName);

  const std::filesystem::path fFolder;
  mutable std::shared_mutex fMutex;
  std::map<std::string, std::shared_ptr<const TEntry>, std::less<>> fEntries;
  std::size_t fTotalBytes = 0;
};

} // namespace quillet::env
