#pragma once

#include <chrono>
#include <cstdint>

namespace quillet::test {

// A TCP port on the loopback interface that nothing listens on at the moment of the call.
std::uint16_t FreePort();

// Waits until something accepts connections on 127.0.0.1:aPort; false on time-out.
bool WaitForPort(std::uint16_t aPort,
                 std::chrono::milliseconds aTimeout = std::chrono::seconds(20));

} // namespace quillet::test
