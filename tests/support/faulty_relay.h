#pragma once

#include "support/raw_http_server.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace quillet::test {

// A relay on 127.0.0.1 in front of an HTTP server (the NAV simulator): every request goes on to
// the server on a connection of its own, so the server runs the call; the server's answer comes
// back with "Connection: close". Once armed, the next answer to a request whose SOAPAction ends
// in the armed operation is spoiled as bad luck would have it, after the server ran the call.
// The relay answers one connection at a time, so a test awaits the end of each spoiled exchange
// before it goes on: nothing of it then lingers into the test's next request.
class FaultyRelay {
public:
  enum TFault : std::uint8_t {
    frDrop,       // the connection closes without an answer
    frLate,       // the answer comes only once the test awaits the exchange: the client gave up
    frHugeHeader, // a 200 KB header line before the answer's own
    frHugeBody,   // a 200 with a body of more than 64 MB
    frBrokenXml,  // a 200 whose XML breaks off halfway
    frBadGateway, // 502, as a proxy in front of NAV answers when NAV's answer did not come
    frBadToken,   // the answer's Negotiate token changed in its last byte, as a mangling proxy
                  // or a server without NAV's keys sends it (Kerberos mutual authentication)
  };

  explicit FaultyRelay(std::uint16_t aServerPort);
  ~FaultyRelay();
  FaultyRelay(const FaultyRelay&) = delete;
  FaultyRelay& operator=(const FaultyRelay&) = delete;

  std::uint16_t Port() const { return fServer.Port(); }
  // Spoils the next answer to aOperation ("AppRequest", "SessionInit"). Throws while the last
  // spoiled exchange has not been awaited.
  void Arm(TFault aFault, std::string aOperation);
  // Waits until the armed fault met its call and that exchange is over: the spoiled answer went
  // out (as far as the client let it) and its connection is closed. A held-back answer goes out
  // now: the test has its page, so the client stopped waiting for it. Throws after aBound.
  void AwaitSpoiledExchange(std::chrono::milliseconds aBound);

private:
  std::string Relay(const std::string& aRequest);
  void Closed();

  std::uint16_t fServerPort;
  std::mutex fMutex;
  std::condition_variable fChanged;
  bool fArmed = false;
  TFault fFault = frDrop;
  std::string fOperation;
  bool fLetGo = false;      // a held-back answer may go out
  std::size_t fRelayed = 0; // exchanges begun, one connection each
  std::size_t fClosed = 0;  // exchanges over
  std::size_t fSpoiled = 0; // the number of the spoiled exchange not yet awaited, or 0
  RawHttpServer fServer;    // last: its thread uses the fields above
};

} // namespace quillet::test
