#include "platform/file_output.h"

#include "platform/random.h"
#include "platform/retry_on_interrupt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform {

namespace {

std::runtime_error FileError(const std::string& aWhat, const std::filesystem::path& aFile,
                             int aErrno) {
  return std::runtime_error(aWhat + " \"" + aFile.string() + "\": " + std::strerror(aErrno));
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TTemporaryFile {
public:
  TTemporaryFile(std::filesystem::path aPath, mode_t aMode) : fPath(std::move(aPath)) {
    // O_EXCL makes the open fail if the name already exists, so no other file is overwritten;
    // O_CLOEXEC keeps the descriptor from programs started by exec.
    fFd = ::open(fPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, aMode);
    if (fFd < 0) {
      throw FileError("Cannot create file", fPath, errno);
    }
    // The process's umask must not narrow or widen what the file is meant to allow.
    if (::fchmod(fFd, aMode) != 0) {
      throw FileError("Cannot set the permissions of file", fPath, errno);
    }
  }
  ~TTemporaryFile() {
    if (fFd >= 0) {
      ::close(fFd);
    }
    if (!fKept) {
      ::unlink(fPath.c_str());
    }
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  void Write(std::span<const std::byte> aBytes) {
    while (!aBytes.empty()) {
      const ssize_t written =
          RetryOnInterrupt([&] { return ::write(fFd, aBytes.data(), aBytes.size()); });
      if (written < 0) {
        throw FileError("Cannot write file", fPath, errno);
      }
      aBytes = aBytes.subspan(static_cast<std::size_t>(written));
    }
  }

  void Close() {
    const int fd = fFd;
    // Cleared before closing, so the destructor does not close the same number again, even when
    // close reports an error.
    fFd = -1;
    if (::close(fd) != 0) {
      throw FileError("Cannot write file", fPath, errno);
    }
  }

  void RenameTo(const std::filesystem::path& aTarget) {
    if (::rename(fPath.c_str(), aTarget.c_str()) != 0) {
      throw FileError("Cannot replace file", aTarget, errno);
    }
    // The temporary name is gone after the rename, so the destructor has nothing to remove.
    fKept = true;
  }

private:
  std::filesystem::path fPath;
  int fFd = -1;
  bool fKept = false;
};

} // namespace

void WriteFileReplacing(const std::filesystem::path& aFile, std::span<const std::byte> aBytes,
                        mode_t aMode) {
  // A path such as "folder/" has no last component to name the file by.
  if (aFile.filename().empty()) {
    throw std::runtime_error("Cannot write file \"" + aFile.string() + "\": no file name");
  }
  // A leading dot keeps the partial file out of what the temporary-file environment serves.
  std::filesystem::path temporary = aFile;
  // Staying in the target's folder keeps the rename within one directory, and the new GUID keeps
  // simultaneous writers of the same file apart.
  temporary.replace_filename("." + aFile.filename().string() + "." +
                             platform::GuidToHex(platform::NewGuid()) + ".part");
  TTemporaryFile file(temporary, aMode);
  file.Write(aBytes);
  file.Close();
  file.RenameTo(aFile);
}

void WriteFileReplacing(const std::filesystem::path& aFile, std::string_view aText, mode_t aMode) {
  WriteFileReplacing(aFile, std::as_bytes(std::span(aText.data(), aText.size())), aMode);
}

} // namespace quillet::platform
