#pragma once

#include "http/request.h"
#include "http/response.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillet::http {

// The port and the limits up to MaxConnectionsPerAddress come from the configuration, which
// holds their defaults; they have none here (0 refuses every request).
struct TServerOptions {
  std::uint16_t Port = 0;       // 0: any free port (tests)
  std::string ServerSoftware;   // the "Server" header
  std::size_t MaxHeaderBytes{}; // request line and headers; more: 431
  std::size_t MaxBodyBytes{};   // more: 413
  // A request must arrive completely within this time, or the connection is dropped without
  // an answer; writing the response may stall no longer than this between two pieces.
  std::chrono::seconds ReadTimeout{};
  std::size_t MaxConnections{}; // open connections; more are answered 503 at once
  // Open connections of one client address; more are answered 503 at once. A client that holds
  // many connections open then costs its own slots only.
  std::size_t MaxConnectionsPerAddress{};
  // The request line and headers must arrive within this time (at most ReadTimeout); the body
  // then has ReadTimeout of its own.
  std::chrono::seconds HeaderTimeout{10};
  // HTTPS beside HTTP when CertificateFile is set: PEM files of the certificate (followed by
  // its chain) and of its private key, which others than owner and group may not read.
  std::uint16_t HTTPSPort = 0; // 0 with a certificate: any free port (tests)
  std::string CertificateFile;
  std::string PrivateKeyFile;
  // Whether a plain HTTP connection may carry further requests; an HTTPS connection always may,
  // since a new handshake for every page, style sheet and sound would cost more than the page.
  bool KeepAlive = false;
  // A kept connection waits this long for its next request, and carries at most this many.
  std::chrono::seconds KeepAliveTimeout{5};
  std::size_t MaxRequestsPerConnection = 100;
};

// A function from request to response; it runs on a worker thread, so it may block (a NAV call,
// a file written), and may throw (the server then answers 500 with a short plain message). It
// runs concurrently for many requests.
using THandler = std::function<void(TRequest&, TResponse&)>;

// Takes one line about a failure the server meets itself: a socket error, a handler that threw, no
// file descriptors left. Called on the server's threads, concurrently.
using TErrorLog = std::function<void(std::string_view aLine)>;

// Runs on the listener's own I/O thread for GET and HEAD requests before the handler: answers a
// request that it can answer at once, without blocking (a file held in memory), and returns true;
// returns false, with request and response untouched, for every other request, which then goes
// to the handler on a worker. Saves the hand-over to a worker and back for the cheapest answers.
using TQuickHandler = std::function<bool(TRequest&, TResponse&)>;

// The HTTP listener: every IPv4 and IPv6 address of the configured port, and of the HTTPS port
// when a certificate is configured. One response per connection (Connection: close) unless the
// connection is kept (HTTPS, or KeepAlive) and the client keeps it too.
class TServer {
public:
  TServer(TServerOptions aOptions, TErrorLog aErrorLog, THandler aHandler,
          TQuickHandler aQuickHandler = {});
  ~TServer(); // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Binds and listens; throws std::runtime_error with a clear message when a port cannot be
  // opened or the certificate or its key cannot be used (naming the file and the cause).
  // Returns once requests are being accepted.
  void Start();
  // Closes the listener, drops connections that still wait for their request, lets running
  // handlers finish and their answers be written, and returns only then. Never call it from
  // a handler.
  void Stop();
  bool Active() const;

  // A reload hands a running listener on to the server built from the new configuration, so
  // that no connection is dropped. First Pause: requests read from now on wait until the next
  // server takes over, and this returns once no handler runs any more, so the handlers' owner
  // may go. A paused server that is stopped instead answers the waiting requests 503.
  void Pause();
  // Starts this server (not yet started) by taking over aRunning, a paused server. When both
  // are configured for the same ports, with HTTPS on or off alike, this server takes over the
  // running listener with its connections: from now on the waiting requests and every further
  // one go to this server's handlers under its limits (its error log too), and new connections get
  // its certificate while running ones keep theirs. A certificate that cannot be used leaves the
  // running one in place; the answer then names the file and the cause (empty: the certificate was
  // loaded). With other ports, aRunning is stopped and this server starts on its own (throws as
  // Start).
  std::string TakeOver(TServer& aRunning);
  // The bound ports (useful when the options asked for port 0); HTTPSPort 0: no HTTPS.
  std::uint16_t Port() const;
  std::uint16_t HTTPSPort() const;
  // TLS handshakes that failed since the start (not logged one by one).
  std::uint64_t HandshakeFailures() const;

  const TServerOptions& Options() const;
  // Connections open at this moment (those beyond the caps are answered and closed at once and
  // not held).
  std::size_t OpenConnections() const;

private:
  class TImpl;
  std::unique_ptr<TImpl> fImpl;
};

} // namespace quillet::http
