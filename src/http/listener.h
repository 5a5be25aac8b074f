#pragma once

#include "http/handler_gate.h"
#include "http/server.h"
#include "http/spare_descriptor.h"
#include "http/wire_message.h"
#include "http/worker_pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillet::http {

class TConnection;

// The server's state: the listening sockets, the I/O thread, the open connections under their
// caps, the workers and the gate to the handlers; TServer::TImpl is this class under the name
// the header knows.
//
// A full server still lets a new connection in, as nginx and HAProxy do: it takes the place of
// the connection that has waited longest for its request, first among those that have sent
// nothing of it yet (idle kept connections, silent new ones), else among those still sending it.
// So clients that hold connections open cannot keep a terminal out; a connection whose request
// is being answered is never dropped. Only when every connection is being answered is the new
// one answered 503.
class TListener {
public:
  TListener(TServerOptions aOptions, THandler aHandler, TQuickHandler aQuickHandler);
  ~TListener() { Stop(); }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  void Start();
  void Stop();

  // See TServer::Pause.
  void Pause();
  // Whether a server with aOptions would listen on the same ports as this one.
  bool SameListener(const TServerOptions& aOptions) const;
  // Takes on aNext's options, handlers and certificate (see TServer::TakeOver) and lets the
  // paused requests through.
  std::string Adopt(const TListener& aNext);

  // until it is closed; Release is called again when it goes and then does nothing.
  void Register(TConnection* aConnection);
  void Release(TConnection* aConnection);
  // A connection waits for its request from its start (or the end of its previous answer) until
  // the request has been read; only such a connection may be shed. I/O thread only.
  void StartWaiting(TConnection* aConnection);
  void StopWaiting(TConnection* aConnection);
  std::size_t OpenConnections();

  // Change only in Adopt and Stop: the options on the I/O thread, which reads them without a
  // lock, and the handlers (in the gate) while the gate is shut.
  TServerOptions fOptions;
  THandlerGate fGate;
  std::atomic<bool> fActive{false};
  std::atomic<bool> fStopping{false};
  std::atomic<std::uint16_t> fPort{0};
  std::atomic<std::uint16_t> fHTTPSPort{0};
  std::atomic<std::uint64_t> fHandshakeFailures{0};
  std::unique_ptr<net::io_context> fIo;
  TWorkerPool fWorkers;

private:
  // One listening socket: the HTTP port, or the HTTPS port.
  struct TListeningSocket {
    tcp::acceptor Acceptor;
    net::steady_timer Retry;
    bool Tls;
    tcp::endpoint Peer; // the client of the connection being accepted
  };

  // The reactor keeps its record of every socket it has served for the next socket, for good,
  // and makes a new one whenever more sockets are open than ever before. Made one by one as
  // connections come, these small blocks lie among the connections' buffers and keep their pages
  // from going back to the system once the connections have closed; made here, on the starting
  // thread, they lie together and apart from them.
  void ReserveSocketStates();
  void Listen(TListeningSocket& aListener, std::uint16_t aPort);
  void Accept(TListeningSocket& aListener);
  void RetryAccept(TListeningSocket& aListener);
  void AbortAll();
  void Pace();
  // See kReturnMemoryAfterClosed.
  void ReturnMemoryWhenQuieter();
  // Whether a new connection from the address group aGroup stays within the caps, once aShed
  // (when set) has been shed to make room for it.
  bool Admits(const std::string& aGroup, TConnection*& aShed);
  void OutOfDescriptors(TListeningSocket& aListener);
  // The connection to shed for a new one when the server is full (see the class comment);
  // nullptr when every connection is being answered. Called with fConnectionsMutex held.
  TConnection* Shedable();

  std::mutex fStartStop;
  std::vector<std::unique_ptr<TListeningSocket>> fListeners;
  // The certificate of the HTTPS listener; each connection shares it, so it lives as long as
  // the last one.
  std::shared_ptr<ssl::context> fTls;
  std::thread fIoThread;
  std::mutex fConnectionsMutex;
  std::set<TConnection*> fConnections;
  std::size_t fConnectionsPeak = 0;               // the most open since memory was last given back
  std::map<std::string, std::size_t> fPerAddress; // open connections by address group
  // Connections waiting for their request, the longest waiting first.
  std::list<TConnection*> fWaiting;
  std::optional<TSpareDescriptor> fSpare;
  std::optional<net::steady_timer> fPacer; // see kPace
  bool fShedding = false;                  // I/O thread only: out of descriptors was reported
};

} // namespace quillet::http
