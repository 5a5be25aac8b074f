/*
 * Blocks a set of signals for the constructing thread, then takes pending ones from that same set
 * one at a time with sigwaitinfo.
 */
#include "platform/signal_wait.h"

#include "platform/retry_on_interrupt.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quillet::platform {

TSignalWait::TSignalWait(std::initializer_list<int> aSignals) {
  ::sigemptyset(&fSignals);
  for (int signal : aSignals) {
    ::sigaddset(&fSignals, signal);
  }
  const int error = ::pthread_sigmask(SIG_BLOCK, &fSignals, nullptr);
  // pthread_sigmask returns its error number instead of setting errno, unlike sigwaitinfo below.
  if (error != 0) {
    throw std::runtime_error(std::string("Signals cannot be blocked: ") + std::strerror(error));
  }
}

int TSignalWait::Next() {
  const int signal = RetryOnInterrupt([this] { return ::sigwaitinfo(&fSignals, nullptr); });
  if (signal < 0) {
    throw std::runtime_error(std::string("Waiting for signals failed: ") + std::strerror(errno));
  }
  return signal;
}

} // namespace quillet::platform
