#include "platform/append_file.h"

#include "platform/retry_on_interrupt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::platform {

TAppendFile::TAppendFile(std::filesystem::path aPath, mode_t aMode) : fPath(std::move(aPath)) {
  fFd = ::open(fPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, aMode);
  if (fFd < 0)
    throw std::runtime_error("Cannot open file \"" + fPath.string() +
                             "\" for appending: " + std::strerror(errno));
}

TAppendFile::~TAppendFile() {
  ::close(fFd);
}

void TAppendFile::Append(std::string_view aText) {
  const ssize_t written =
      RetryOnInterrupt([&] { return ::write(fFd, aText.data(), aText.size()); });
  if (written < 0)
    throw std::runtime_error("Cannot write file \"" + fPath.string() +
                             "\": " + std::strerror(errno));
  // A file system that takes only part of a line is full. The part is cut off again: once there
  // is room, the next line would otherwise join it.
  if (static_cast<std::size_t>(written) != aText.size()) {
    std::string message = "Cannot write file \"" + fPath.string() + "\": " + std::strerror(ENOSPC);
    const off_t end = ::lseek(fFd, 0, SEEK_CUR);
    struct stat info {};
    if (end < written || ::fstat(fFd, &info) != 0 || info.st_size != end ||
        ::ftruncate(fFd, end - written) != 0)
      message += " (part of the line stays at its end)";
    throw std::runtime_error(message);
  }
}

} // namespace quillet::platform
