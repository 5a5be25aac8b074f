#include "support/file_size_limit.h"

#include <stdexcept>

namespace quillet::test {

FileSizeLimit::FileSizeLimit(rlim_t aBytes) {
  if (::getrlimit(RLIMIT_FSIZE, &fSaved) != 0)
    throw std::runtime_error("Cannot read the file size limit");
  // A write beyond the limit would otherwise end the process.
  fSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = fSaved;
  limit.rlim_cur = aBytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::signal(SIGXFSZ, fSignal);
    throw std::runtime_error("Cannot limit the file size");
  }
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &fSaved);
  std::signal(SIGXFSZ, fSignal);
}

} // namespace quillet::test
