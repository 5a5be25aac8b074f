#pragma once

#include <cerrno>

namespace quillet::platform {

// Calls aCall (a system call such as read, write, poll) again for as long as a signal
// interrupts it (-1 with errno EINTR) and returns its first other result; errno then tells
// the failure of a negative result.
template <typename TCall> auto RetryOnInterrupt(TCall&& aCall) {
  for (;;) {
    const auto result = aCall();
    if (!(result < 0 && errno == EINTR))
      return result;
  }
}

} // namespace quillet::platform
