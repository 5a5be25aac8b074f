#pragma once

#include <csignal>

#include <sys/resource.h>

namespace quillet::test {

// While it lives, files of this process may grow to aBytes only, as on a file system that is
// full: a write beyond it writes what fits and reports the short count, the next one fails.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t aBytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit fSaved{};
  void (*fSignal)(int) = SIG_DFL;
};

} // namespace quillet::test
