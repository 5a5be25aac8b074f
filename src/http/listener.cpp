#include "http/listener.h"

#include "http/address_group.h"
#include "http/connection.h"
#include "http/io_failure.h"
#include "http/tls_context.h"
#include "platform/free_memory.h"
#include "platform/open_files.h"
#include "text/log_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <iostream>
#include <stdexcept>

namespace quillet::http {

namespace {

constexpr std::size_t kMaxIdleWorkers = 8;
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// The reactor sets its kernel timer anew (a system call) whenever a deadline comes first of all
// it waits for; with a few connections that is every connection's deadline, twice a request. A
// timer that is always due within this time comes before every deadline of a second or more and
// spares those calls, at the cost of one wake-up in this time.
constexpr std::chrono::seconds kPace{1};
// Once this many connections have closed since the most there were open, the allocator's free
// memory goes back to the system at the next pacer round: an idle connection's buffers are
// freed when it closes, but the allocator keeps freed memory below anything still in use.
constexpr std::size_t kReturnMemoryAfterClosed = 64;
// The socket states reserved at the start (see ReserveSocketStates): as many as connections may
// be open, and a few more for the listeners and a connection being shed, at most this many.
constexpr std::size_t kSpareSocketStates = 16;
constexpr std::size_t kMaxReservedSocketStates = 8192;
// A connection beyond the caps is answered with this at once, and connections that wait while
// the process is out of descriptors too, at most kMaxShedPerRound in one go.
constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                         "Content-Length: 23\r\nConnection: close\r\n\r\n"
                         "503 Service Unavailable";
constexpr int kMaxShedPerRound = 64;

bool IsOutOfDescriptors(beast::error_code aError) {
  namespace errc = boost::system::errc;
  return aError == errc::too_many_files_open || aError == errc::too_many_files_open_in_system;
}

// Answers a fresh connection 503 on the spot, so that it holds its descriptor for no longer than
// this call: the answer fits the empty socket buffer. What the client has already sent is read
// first, so that closing does not reset the connection before the answer is read. The caller
// closes aFd.
void AnswerBusy(int aFd) {
  char scratch[4096];
  while (::recv(aFd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
  }
  [[maybe_unused]] const auto sent =
      ::send(aFd, kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(aFd, SHUT_WR);
}

// Accepts the connections waiting on aListener and answers each 503 at once (or, aAnswer false,
// closes it at once). Returns how many
// connections were answered.
int ShedWaitingConnections(int aListener, bool aAnswer) {
  int answered = 0;
  for (; answered < kMaxShedPerRound; ++answered) {
    const int fd = ::accept4(aListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      break;
    if (aAnswer)
      AnswerBusy(fd);
    ::close(fd);
  }
  return answered;
}

bool IsMissingIPv6(beast::error_code aError) {
  namespace errc = boost::system::errc;
  return aError == errc::address_family_not_supported || aError == errc::address_not_available ||
         aError == errc::protocol_not_supported;
}

bool TryListen(tcp::acceptor& aAcceptor, const tcp::endpoint& aEndpoint,
               beast::error_code& aError) {
  aAcceptor.open(aEndpoint.protocol(), aError);
  if (!aError && aEndpoint.protocol() == tcp::v6())
    aAcceptor.set_option(net::ip::v6_only(false), aError); // IPv4 clients arrive as mapped
  if (!aError)
    aAcceptor.set_option(net::socket_base::reuse_address(true), aError);
  // Answers go out at once, unbuffered by Nagle; set here, every accepted connection inherits it,
  // without a system call of its own.
  if (!aError)
    aAcceptor.set_option(tcp::no_delay(true), aError);
  if (!aError)
    aAcceptor.bind(aEndpoint, aError);
  if (!aError)
    aAcceptor.listen(net::socket_base::max_listen_connections, aError);
  if (aError) {
    beast::error_code ignored;
    aAcceptor.close(ignored);
  }
  return !aError;
}

// The client's address as accept() reported it: IPv4 clients of the dual-stack socket in their
// own form.
std::string RemoteAddressOf(const tcp::endpoint& aPeer) {
  const net::ip::address address = aPeer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
  return address.to_string();
}

} // namespace

TListener::TListener(TServerOptions aOptions, THandler aHandler, TQuickHandler aQuickHandler)
    : fOptions(std::move(aOptions)),
      fGate(std::move(aHandler), std::move(aQuickHandler), fOptions.ServerSoftware),
      fWorkers(kMaxIdleWorkers) {}

void TListener::Register(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  fConnections.insert(aConnection);
  fConnectionsPeak = std::max(fConnectionsPeak, fConnections.size());
  ++fPerAddress[aConnection->Group()];
  aConnection->fHoldsSlot = true;
}

void TListener::Release(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  if (!aConnection->fHoldsSlot)
    return;
  aConnection->fHoldsSlot = false;
  if (aConnection->fWaitingEntry) {
    fWaiting.erase(*aConnection->fWaitingEntry);
    aConnection->fWaitingEntry.reset();
  }
  fConnections.erase(aConnection);
  if (const auto entry = fPerAddress.find(aConnection->Group());
      entry != fPerAddress.end() && --entry->second == 0)
    fPerAddress.erase(entry);
}

void TListener::StartWaiting(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  // A TLS connection waits from its handshake on, and keeps that place for its first request.
  if (aConnection->fHoldsSlot && !aConnection->fWaitingEntry)
    aConnection->fWaitingEntry = fWaiting.insert(fWaiting.end(), aConnection);
}

void TListener::StopWaiting(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  if (aConnection->fWaitingEntry) {
    fWaiting.erase(*aConnection->fWaitingEntry);
    aConnection->fWaitingEntry.reset();
  }
}

TConnection* TListener::Shedable() {
  TConnection* sending = nullptr;
  for (TConnection* connection : fWaiting) {
    if (connection->Silent())
      return connection;
    if (sending == nullptr)
      sending = connection;
  }
  return sending;
}

// Only the I/O thread admits connections, so the counts cannot rise between this check and the
// connection's Register.
bool TListener::Admits(const std::string& aGroup, TConnection*& aShed) {
  std::lock_guard lock(fConnectionsMutex);
  aShed = nullptr;
  if (const auto entry = fPerAddress.find(aGroup);
      entry != fPerAddress.end() && entry->second >= fOptions.MaxConnectionsPerAddress)
    return false;
  if (fConnections.size() < fOptions.MaxConnections)
    return true;
  aShed = Shedable();
  return aShed != nullptr;
}

std::size_t TListener::OpenConnections() {
  std::lock_guard lock(fConnectionsMutex);
  return fConnections.size();
}

void TListener::Start() {
  std::lock_guard lock(fStartStop);
  if (fActive)
    return;
  // The certificate first: a bad one fails the start before any port is open.
  if (!fOptions.CertificateFile.empty())
    fTls = MakeTlsContext(fOptions.CertificateFile, fOptions.PrivateKeyFile);
  fIo = std::make_unique<net::io_context>(1);
  ReserveSocketStates();
  try {
    fListeners.push_back(std::make_unique<TListeningSocket>(
        TListeningSocket{tcp::acceptor(*fIo), net::steady_timer(*fIo), false, {}}));
    Listen(*fListeners.back(), fOptions.Port);
    fPort = fListeners.back()->Acceptor.local_endpoint().port();
    if (fTls) {
      fListeners.push_back(std::make_unique<TListeningSocket>(
          TListeningSocket{tcp::acceptor(*fIo), net::steady_timer(*fIo), true, {}}));
      Listen(*fListeners.back(), fOptions.HTTPSPort);
      fHTTPSPort = fListeners.back()->Acceptor.local_endpoint().port();
    }
  } catch (...) {
    fListeners.clear();
    fIo.reset();
    fTls.reset();
    throw;
  }
  fSpare.emplace();
  fShedding = false;
  fStopping = false;
  for (auto& listener : fListeners)
    Accept(*listener);
  fPacer.emplace(*fIo);
  Pace();
  fIoThread = std::thread([this] {
    for (;;) {
      try {
        fIo->run();
        return;
      } catch (const std::exception& error) {
        std::cerr << "HTTP server: " << text::LogLineText(error.what()) << std::endl;
      }
    }
  });
  fActive = true;
}

void TListener::ReserveSocketStates() {
  // Half the descriptors at most, so that nothing else of the process runs out of them meanwhile.
  const std::uint64_t halfTheDescriptors = platform::OpenFileLimit() / 2;
  const std::size_t count =
      std::min({fOptions.MaxConnections + kSpareSocketStates, kMaxReservedSocketStates,
                static_cast<std::size_t>(std::min<std::uint64_t>(halfTheDescriptors, SIZE_MAX))});
  std::vector<tcp::socket> sockets;
  sockets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    tcp::socket socket(*fIo);
    beast::error_code error;
    socket.open(tcp::v4(), error);
    if (error)
      return; // the states still missing are made as connections come
    sockets.push_back(std::move(socket));
  }
}

void TListener::Listen(TListeningSocket& aListener, std::uint16_t aPort) {
  beast::error_code error;
  // Dual stack: one IPv6 socket takes IPv4 clients too; a host without IPv6 gets IPv4 alone.
  if (!TryListen(aListener.Acceptor, {net::ip::address_v6::any(), aPort}, error) &&
      (!IsMissingIPv6(error) ||
       !TryListen(aListener.Acceptor, {net::ip::address_v4::any(), aPort}, error)))
    throw std::runtime_error("Cannot listen on port " + std::to_string(aPort) + ": " +
                             error.message());
}

void TListener::Accept(TListeningSocket& aListener) {
  aListener.Acceptor.async_accept(
      aListener.Peer, [this, &aListener](beast::error_code aError, tcp::socket aSocket) {
        if (aError == net::error::operation_aborted || !aListener.Acceptor.is_open())
          return;
        if (IsOutOfDescriptors(aError))
          return OutOfDescriptors(aListener);
        if (aError) {
          Fail(aError, "accept");
          return RetryAccept(aListener);
        }
        fShedding = false;
        fSpare->Take();
        beast::error_code ignored;
        std::string remote = RemoteAddressOf(aListener.Peer);
        TConnection* shed = nullptr;
        const bool admitted = Admits(AddressGroup(remote), shed);
        if (shed != nullptr)
          shed->Shed();
        if (!admitted) {
          // Answered and closed here: a connection beyond the caps costs a descriptor only now. A
          // TLS client could not read a plain answer; it is closed without one.
          if (!aListener.Tls)
            AnswerBusy(aSocket.native_handle());
          aSocket.close(ignored);
        } else {
          TConnection::Start(*this, std::move(aSocket), std::move(remote),
                             aListener.Tls ? fTls : nullptr);
        }
        Accept(aListener);
      });
}

// Tries again shortly instead of spinning on an error that persists.
void TListener::RetryAccept(TListeningSocket& aListener) {
  aListener.Retry.expires_after(kAcceptRetryDelay);
  aListener.Retry.async_wait([this, &aListener](beast::error_code aWaitError) {
    if (!aWaitError && aListener.Acceptor.is_open())
      Accept(aListener);
  });
}

// No descriptor is left for a new connection: the spare one is given up to answer the waiting
// clients 503 (they learn at once that the server is busy), then taken again.
void TListener::OutOfDescriptors(TListeningSocket& aListener) {
  if (!fShedding)
    std::cerr << "HTTP server: out of file descriptors; new connections are answered 503"
              << std::endl;
  fShedding = true;
  // The loop below must find the backlog empty rather than wait on it.
  beast::error_code ignored;
  aListener.Acceptor.non_blocking(true, ignored);
  fSpare->Release();
  const int answered = ShedWaitingConnections(aListener.Acceptor.native_handle(), !aListener.Tls);
  fSpare->Take();
  if (answered > 0)
    Accept(aListener);
  else
    RetryAccept(aListener);
}

void TListener::Pace() {
  fPacer->expires_after(kPace);
  fPacer->async_wait([this](beast::error_code aError) {
    // Stop sets fStopping before AbortAll cancels the pacer: no new round keeps the I/O running.
    if (!aError && !fStopping) {
      ReturnMemoryWhenQuieter();
      Pace();
    }
  });
}

void TListener::ReturnMemoryWhenQuieter() {
  {
    std::lock_guard lock(fConnectionsMutex);
    if (fConnectionsPeak < fConnections.size() + kReturnMemoryAfterClosed)
      return;
    fConnectionsPeak = fConnections.size();
  }
  platform::ReturnFreeMemory();
}

void TListener::AbortAll() {
  beast::error_code ignored;
  for (auto& listener : fListeners) {
    listener->Acceptor.close(ignored);
    listener->Retry.cancel();
  }
  fPacer->cancel();
  // Closing releases a connection's slot, which takes the lock: abort from a copy. Connections
  // end on this thread only, so none of them goes while the copy is walked.
  std::vector<TConnection*> connections;
  {
    std::lock_guard lock(fConnectionsMutex);
    connections.assign(fConnections.begin(), fConnections.end());
  }
  for (TConnection* connection : connections)
    connection->Abort();
}

void TListener::Stop() {
  std::lock_guard lock(fStartStop);
  if (!fActive)
    return;
  fStopping = true;
  if (fGate.IsShut()) {
    // Paused, and no server took over: the handlers' owner may be gone.
    fGate.OpenEmpty();
  }
  net::post(*fIo, [this] { AbortAll(); });
  // run() returns once nothing is left: no listener, no waiting client, every running handler
  // finished and its answer written.
  fIoThread.join();
  fWorkers.Join();
  fListeners.clear();
  fPacer.reset();
  fIo.reset();
  fSpare.reset();
  fTls.reset();
  fActive = false;
}

void TListener::Pause() {
  fGate.Shut();
}

bool TListener::SameListener(const TServerOptions& aOptions) const {
  return aOptions.Port == fOptions.Port && aOptions.HTTPSPort == fOptions.HTTPSPort &&
         aOptions.CertificateFile.empty() == fOptions.CertificateFile.empty();
}

std::string TListener::Adopt(const TListener& aNext) {
  std::lock_guard lock(fStartStop);
  std::shared_ptr<ssl::context> tls = fTls;
  std::string problem;
  if (!aNext.fOptions.CertificateFile.empty()) {
    try {
      tls = MakeTlsContext(aNext.fOptions.CertificateFile, aNext.fOptions.PrivateKeyFile);
    } catch (const std::exception& error) {
      problem = error.what();
    }
  }
  std::promise<void> changed;
  net::post(*fIo, [this, &aNext, &tls, &changed] {
    fOptions = aNext.fOptions;
    fTls = std::move(tls);
    changed.set_value();
  });
  changed.get_future().wait();
  fGate.OpenFor(aNext.fGate);
  return problem;
}

} // namespace quillet::http
