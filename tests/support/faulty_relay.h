#pragma once

#include "support/raw_http_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace quillet::test {

// A relay on 127.0.0.1 in front of an HTTP server (the NAV simulator): every request goes on to
// the server on a connection of its own, so the server runs the call; the server's answer comes
// back with "Connection: close". Once armed, the next answer to a request whose SOAPAction ends
// in the armed operation is spoiled as bad luck would have it, after the server ran the call.
class FaultyRelay {
public:
  enum TFault : std::uint8_t {
    frDrop,       // the connection closes without an answer
    frDelay,      // the answer comes after the delay
    frHugeHeader, // a 200 KB header line before the answer's own
    frHugeBody,   // a 200 with a body of more than 64 MB
    frBrokenXml,  // a 200 whose XML breaks off halfway
    frBadGateway, // 502, as a proxy in front of NAV answers when NAV's answer did not come
    frBadToken,   // the answer's Negotiate token changed in its last byte, as a mangling proxy
                  // or a server without NAV's keys sends it (Kerberos mutual authentication)
  };

  explicit FaultyRelay(std::uint16_t aServerPort);

  std::uint16_t Port() const { return fServer.Port(); }
  // Spoils the next answer to aOperation ("AppRequest", "SessionInit").
  void Arm(TFault aFault, std::string aOperation,
           std::chrono::milliseconds aDelay = std::chrono::milliseconds(0));

private:
  std::string Relay(const std::string& aRequest);

  std::uint16_t fServerPort;
  std::mutex fMutex;
  bool fArmed = false;
  TFault fFault = frDrop;
  std::string fOperation;
  std::chrono::milliseconds fDelay{0};
  RawHttpServer fServer; // last: its thread uses the fields above
};

} // namespace quillet::test
