/*
 * Reads and raises the process's limit on open file descriptors. Both functions answer with the
 * soft limit as read back from the system.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

#include <limits>

namespace quillet::platform {

namespace {

std::uint64_t AsCount(rlim_t aLimit) {
  return aLimit == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max()
                                 : static_cast<std::uint64_t>(aLimit);
}

} // namespace

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return OpenFileLimit();
  }
  // An unprivileged process may raise its soft limit up to the hard one, but not beyond.
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // A failure keeps the soft limit, which the answer then reports.
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return OpenFileLimit();
}

std::uint64_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    // An unreadable limit counts as no limit.
    return std::numeric_limits<std::uint64_t>::max();
  }
  return AsCount(limit.rlim_cur);
}

} // namespace quillet::platform
