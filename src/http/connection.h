#pragma once

#include "http/wire_message.h"

#include <list>
#include <memory>
#include <optional>
#include <string>

namespace quillet::http {

class TListener;

// One connection: read a request, have it answered, write the answer, then close or, when the
// connection is kept, read the next one. Lives on the I/O thread; only the handler call leaves
// it for a worker (see server.cpp). The stream is a plain TCP stream or a TLS stream over one.
class TConnection : public std::enable_shared_from_this<TConnection> {
public:
  // Holds a slot of aListener from now until it is closed.
  TConnection(TListener& aListener, std::string aRemoteIP);
  virtual ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Starts a connection on aSocket, just accepted: over TLS with aTls (the listener's
  // certificate, shared), else plain.
  static void Start(TListener& aListener, tcp::socket aSocket, std::string aRemoteIP,
                    std::shared_ptr<ssl::context> aTls);

  virtual void Run() = 0;
  // The server stops: a connection that waits for its client ends now; one whose request is
  // being answered finishes.
  virtual void Abort() = 0;
  // Whether the client has sent nothing of its next request yet (I/O thread only).
  virtual bool Silent() = 0;
  // Makes room for a new connection: closes this one, which waits for its request.
  virtual void Shed() = 0;

  const std::string& Group() const { return fGroup; }

  // Kept by the listener under its lock: the place in its list of waiting connections, and
  // whether the connection still holds its slot.
  std::optional<std::list<TConnection*>::iterator> fWaitingEntry;
  bool fHoldsSlot = false;

protected:
  TListener& fServer;
  const std::string fRemoteIP;
  const std::string fGroup; // see AddressGroup
};

} // namespace quillet::http
