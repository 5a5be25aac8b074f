#pragma once

#include <cstdint>

namespace quillet::test {

// A port on 127.0.0.1 whose connections the system completes and nobody ever serves: a peer
// that takes a connection and then stays silent, as a hung server does.
class SilentListener {
public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::uint16_t Port() const { return fPort; }

private:
  int fSocket = -1;
  std::uint16_t fPort = 0;
};

} // namespace quillet::test
