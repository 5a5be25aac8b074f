#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test {

// A bare HTTP peer on 127.0.0.1 (a port of its own): accepts one connection after another,
// reads one whole request (headers and Content-Length body), sends the raw answer the handler
// makes of it and closes. Lets a test put exactly the bytes it wants on the wire and see
// exactly what a client sent. An empty answer closes the connection without a word.
class RawHttpServer {
public:
  using Handler = std::function<std::string(const std::string& aRawRequest)>;
  // Called on the server's thread once an answer went out (as far as the client let it) and its
  // connection is closed.
  using Closed = std::function<void()>;

  explicit RawHttpServer(Handler aHandler, Closed aClosed = {});
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::uint16_t Port() const { return fPort; }
  // The requests read so far, in order; each is recorded before it is answered.
  std::vector<std::string> Requests() const;

private:
  void Serve();

  int fSocket = -1;
  std::uint16_t fPort = 0;
  Handler fHandler;
  Closed fClosed;
  mutable std::mutex fMutex;
  std::vector<std::string> fRequests;
  std::thread fThread;
};

} // namespace quillet::test
