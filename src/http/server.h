#pragma once

#include "http/request.h"
#include "http/response.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillet::http {

struct TServerOptions {
  std::uint16_t Port = 8082;
  std::string ServerSoftware;             // the "Server" header
  std::size_t MaxHeaderBytes = 16 * 1024; // request line and headers; more: 431
  std::size_t MaxBodyBytes = 1024 * 1024; // more: 413
  // A request must arrive completely within this time, or the connection is dropped without
  // an answer; writing the response may stall no longer than this between two pieces.
  std::chrono::seconds ReadTimeout{30};
  std::size_t MaxConnections = 1000; // open connections; more are answered 503 at once
  // Open connections of one client address; more are answered 503 at once. A client that holds
  // many connections open then costs its own slots only.
  std::size_t MaxConnectionsPerAddress = 100;
  // The request line and headers must arrive within this time (at most ReadTimeout); the body
  // then has ReadTimeout of its own.
  std::chrono::seconds HeaderTimeout{10};
};

// A plain function from request to response; it does no I/O of its own and may throw (the
// server then answers 500 with a short plain message). It runs concurrently for many requests.
using THandler = std::function<void(TRequest&, TResponse&)>;

// The HTTP listener: every IPv4 and IPv6 address of the configured port, one response per
// connection (Connection: close).
class TServer {
public:
  TServer(TServerOptions aOptions, THandler aHandler);
  ~TServer(); // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Binds and listens; throws std::runtime_error with a clear message when the port cannot be
  // opened. Returns once requests are being accepted.
  void Start();
  // Closes the listener, drops connections that still wait for their request, lets running
  // handlers finish and their answers be written, and returns only then. Never call it from
  // a handler.
  void Stop();
  bool Active() const;
  // The bound port (useful when the options asked for port 0).
  std::uint16_t Port() const;
  const TServerOptions& Options() const;
  // Connections open at this moment (those beyond the caps are answered and closed at once and
  // not held).
  std::size_t OpenConnections() const;

private:
  class TImpl;
  std::unique_ptr<TImpl> fImpl;
};

} // namespace quillet::http
