#include "platform/append_file.h"

#include "platform/retry_on_interrupt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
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
  // A file system that takes only part of a line is full: the rest would join the next line.
  if (static_cast<std::size_t>(written) != aText.size())
    throw std::runtime_error("Cannot write file \"" + fPath.string() +
                             "\": " + std::strerror(ENOSPC));
}

} // namespace quillet::platform
