#pragma once

#include <atomic>
#include <cstdint>

namespace quillet::navsim {

// A listener on 127.0.0.1 that reads each request and resets the connection without an answer.
class TDropListener {
public:
  explicit TDropListener(std::uint16_t aPort);
  ~TDropListener();
  TDropListener(const TDropListener&) = delete;
  TDropListener& operator=(const TDropListener&) = delete;

  std::uint16_t Port() const { return fPort; }
  // Accepts and drops connections until Stop is called from another thread.
  void Run();
  void Stop();

private:
  int fSocket = -1;
  std::uint16_t fPort = 0;
  std::atomic<bool> fStopping{false};
};

} // namespace quillet::navsim
