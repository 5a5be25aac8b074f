// The HTTP listener on Boost.Beast, in four parts, one class each: the listener (listener.h:
// listening sockets, the I/O thread, the open connections under their caps), the connection
// (connection.h: reading, the hand-over to a worker, writing), the gate to the handlers
// (handler_gate.h) and the messages on the wire (wire_message.h).
//
// Two listeners: HTTP, and HTTPS when a certificate is configured; an HTTPS connection is the
// same connection over a TLS stream, with its handshake under the deadline of the request head.
//
// Threading model: one I/O thread runs every socket operation (accepting, reading, writing,
// time-outs) of all connections, so a connection's state needs no lock. A request that has been
// read completely goes to a worker thread (TWorkerPool), where the handler builds the response;
// a slow handler (a NAV call of seconds) therefore holds up neither the I/O nor other requests.
// The pool starts a new worker whenever none is idle, so no request waits for another; the cap
// on open connections bounds the number of workers. The finished response returns to the I/O
// thread, which writes it and closes the connection (or, on a kept connection, reads the next
// request). The quick handler (TQuickHandler) answers the cheapest requests, files held in
// memory, on the I/O thread itself, without that hand-over.
//
// A reload hands the running listener on to the server built from the new configuration (Pause,
// TakeOver): a gate holds requests back from the handlers while their owner changes, and the
// new options and certificate are set on the I/O thread, so the connections never see a
// half-changed server.

#include "http/server.h"

#include "http/listener.h"

#include <memory>
#include <string>
#include <utility>

namespace quillet::http {

class TServer::TImpl : public TListener {
public:
  using TListener::TListener;
};

TServer::TServer(TServerOptions aOptions, THandler aHandler, TQuickHandler aQuickHandler)
    : fImpl(std::make_unique<TImpl>(std::move(aOptions), std::move(aHandler),
                                    std::move(aQuickHandler))) {}

TServer::~TServer() {
  Stop();
}

void TServer::Start() {
  fImpl->Start();
}

void TServer::Stop() {
  fImpl->Stop();
}

bool TServer::Active() const {
  return fImpl->fActive;
}

void TServer::Pause() {
  fImpl->Pause();
}

std::string TServer::TakeOver(TServer& aRunning) {
  if (!aRunning.fImpl->fActive || !aRunning.fImpl->SameListener(fImpl->fOptions)) {
    aRunning.Stop();
    Start();
    return {};
  }
  std::string problem = aRunning.fImpl->Adopt(*fImpl);
  std::swap(fImpl, aRunning.fImpl);
  return problem;
}

std::uint16_t TServer::Port() const {
  return fImpl->fPort;
}

std::uint16_t TServer::HTTPSPort() const {
  return fImpl->fHTTPSPort;
}

std::uint64_t TServer::HandshakeFailures() const {
  return fImpl->fHandshakeFailures;
}

std::size_t TServer::OpenConnections() const {
  return fImpl->OpenConnections();
}

const TServerOptions& TServer::Options() const {
  return fImpl->fOptions;
}

} // namespace quillet::http
