#pragma once

#include <signal.h>

#include <initializer_list>

namespace quillet::platform {

// Signals taken out of asynchronous delivery and received one after another by the thread that
// asks for them. Block them before any thread starts: threads inherit the mask, so none of them
// is interrupted. They stay blocked after the object is gone: a second SIGTERM while the server
// shuts down must not end the process before the sessions are saved.
class TSignalWait {
public:
  explicit TSignalWait(std::initializer_list<int> aSignals);
  TSignalWait(const TSignalWait&) = delete;
  TSignalWait& operator=(const TSignalWait&) = delete;

  // Blocks until one of the signals arrives and answers its number.
  int Next();

private:
  sigset_t fSignals;
};

} // namespace quillet::platform
