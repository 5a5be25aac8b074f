#pragma once

#include "http/request.h"
#include "http/response.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillet::navsim {

// What the simulator keeps per connection: Windows authentication authenticates a connection,
// not a request.
struct TConnectionState {
  std::uint64_t Id = 0;
  std::string NtlmChallenge; // the server challenge sent on this connection, if any
  std::string NtlmScheme;    // "NTLM" or "Negotiate": the scheme the handshake runs in
  std::string User;          // the user the connection is authenticated as; empty: none
  std::string Password;
  bool DropWithoutAnswer = false; // set by the handler: close without answering
};

using TConnectionHandler =
    std::function<void(const http::TRequest&, http::TResponse&, TConnectionState&)>;

struct TListenerOptions {
  std::uint16_t Port = 7047;
  std::string ServerSoftware = "quillet-navsim";
  std::size_t MaxBodyBytes = 8 * 1024 * 1024;
  // A connection that sends no request for this long is closed, as NAV's HTTP layer does.
  std::chrono::milliseconds IdleTimeout{std::chrono::seconds(120)};
  // HTTPS when both are given: PEM certificate (chain) and private key.
  std::string CertificateFile;
  std::string KeyFile;
};

// NAV's HTTP(S) front: IPv4 loopback and all addresses of the port, kept connections (HTTP/1.1
// keep-alive) with one thread per connection, the handler called with the connection's state.
// Every connection is announced on stderr ("navsim: connection N opened").
class TListener {
public:
  TListener(TListenerOptions aOptions, TConnectionHandler aHandler);
  ~TListener();
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  // Binds and starts accepting; throws std::runtime_error when the port or the certificate
  // cannot be used.
  void Start();
  // Stops accepting, closes every connection and waits for their threads.
  void Stop();
  std::uint16_t Port() const;
  bool Tls() const;

private:
  class TImpl;
  std::unique_ptr<TImpl> fImpl;
};

} // namespace quillet::navsim
