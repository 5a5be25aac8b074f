// Blocking Beast on one thread per connection: a simulator serves a handful of clients, and a
// connection's authentication state then needs no lock.
#include "listener.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quillet::navsim {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Splits the target at the first question mark: "/a/b?x=1" gives the URI "/a/b" and the query
// "x=1". Without one, find returns npos, and substr then takes the whole target as the URI.
http::TRequest ToRequest(const bhttp::request<bhttp::string_body>& aWire,
                         const std::string& aRemote) {
  http::TRequest request;
  request.Method = std::string(aWire.method_string());
  request.Target = std::string(aWire.target());
  auto question = request.Target.find('?');
  request.URI = request.Target.substr(0, question);
  if (question != std::string::npos)
    request.Query = request.Target.substr(question + 1);
  request.Version = static_cast<int>(aWire.version());
  request.RemoteIP = aRemote;
  // Repeated headers stay separate entries; nothing is merged here.
  for (const auto& field : aWire)
    request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.Body = aWire.body();
  return request;
}

bhttp::response<bhttp::string_body> ToWire(const http::TResponse& aResponse, unsigned aVersion,
                                           const std::string& aServerSoftware, bool aKeepAlive) {
  bhttp::response<bhttp::string_body> wire;
  wire.version(aVersion);
  wire.result(static_cast<unsigned>(aResponse.ResponseNo));
  wire.set(bhttp::field::server, aServerSoftware);
  if (!aResponse.ContentType.empty())
    wire.set(bhttp::field::content_type, aResponse.ContentType);
  // Each custom header is one line, such as "Allow: POST", split at its first colon into "Allow"
  // and "POST". A line without a colon is left out.
  for (const std::string& line : aResponse.CustomHeaders) {
    auto colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // insert adds a field where set would replace it, so several headers of one name survive, as
    // an answer offering two WWW-Authenticate challenges needs.
    wire.insert(line.substr(0, colon), value);
  }
  wire.body() = aResponse.ContentText;
  wire.keep_alive(aKeepAlive);
  // Derives Content-Length from the body, so it must come after the body is set.
  wire.prepare_payload();
  return wire;
}

// Waits until the client sends more or the idle time is over.
bool WaitForRequest(int aSocket, std::chrono::milliseconds aIdle) {
  // A closed connection also ends the wait with true; the read that follows then reports the end.
  pollfd entry{aSocket, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(aIdle.count())) > 0;
}

} // namespace

// One accept thread hands each connection to a thread of its own, which runs Serve and, inside it,
// the request loop Exchange. The connection list is guarded by fMutex; the TLS context and the
// port are set before the accept thread starts and are only read afterwards.
class TListener::TImpl {
public:
  TImpl(TListenerOptions aOptions, TConnectionHandler aHandler)
      : fOptions(std::move(aOptions)), fHandler(std::move(aHandler)), fAcceptor(fIo) {}

  ~TImpl() { Stop(); }

  void Start() {
    // Either file name alone turns TLS on, so a certificate without its key fails at the start
    // instead of leaving the port on plain HTTP.
    if (!fOptions.CertificateFile.empty() || !fOptions.KeyFile.empty()) {
      fTls.emplace(ssl::context::tls_server);
      fTls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
      try {
        fTls->use_certificate_chain_file(fOptions.CertificateFile);
        fTls->use_private_key_file(fOptions.KeyFile, ssl::context::pem);
      } catch (const std::exception& error) {
        throw std::runtime_error("cannot use the certificate " + fOptions.CertificateFile +
                                 " with the key " + fOptions.KeyFile + ": " + error.what());
      }
    }
    beast::error_code error;
    // The IPv6 socket takes IPv4 clients too; plain IPv4 is the fallback for hosts without IPv6.
    // If both fail, the message gives the error of the IPv4 attempt.
    if (!Listen({net::ip::address_v6::any(), fOptions.Port}, error) &&
        !Listen({net::ip::address_v4::any(), fOptions.Port}, error))
      throw std::runtime_error("cannot listen on port " + std::to_string(fOptions.Port) + ": " +
                               error.message());
    // Read back from the socket, because a configured port 0 lets the system choose one.
    fPort = fAcceptor.local_endpoint().port();
    fAcceptThread = std::thread([this] { AcceptLoop(); });
  }

  void Stop() {
    // True before a successful Start and after an earlier Stop, so calling Stop again, as the
    // destructor does, is harmless.
    if (!fAcceptThread.joinable())
      return;
    // The flag must be set before the shutdown wakes the accept loop, which otherwise takes the
    // error for a passing one and tries again. Once that thread is joined, no new connection can
    // join the list.
    fStopping = true;
    ::shutdown(fAcceptor.native_handle(), SHUT_RDWR);
    fAcceptThread.join();
    std::list<TConnection> connections;
    {
      std::lock_guard lock(fMutex);
      for (TConnection& connection : fConnections)
        ::shutdown(connection.Socket, SHUT_RDWR);
      // splice moves the list nodes without copying them, so the references held by the running
      // threads stay valid.
      connections.splice(connections.end(), fConnections);
    }
    for (TConnection& connection : connections)
      connection.Thread.join();
    beast::error_code ignored;
    fAcceptor.close(ignored);
  }

  std::uint16_t Port() const { return fPort; }
  bool Tls() const { return fTls.has_value(); }

private:
  // Lives in a std::list because its thread keeps a reference to it, and list elements do not move
  // when others are added or erased.
  struct TConnection {
    int Socket = -1;
    std::thread Thread;
    std::atomic<bool> Done{false};
  };

  bool Listen(const tcp::endpoint& aEndpoint, beast::error_code& aError) {
    beast::error_code ignored;
    // Clears away what a failed earlier attempt left open, so that the second address family can
    // open the acceptor again.
    fAcceptor.close(ignored);
    fAcceptor.open(aEndpoint.protocol(), aError);
    if (!aError && aEndpoint.protocol() == tcp::v6())
      fAcceptor.set_option(net::ip::v6_only(false), aError);
    // This option must be set before bind to have an effect; it allows a quick restart on the same
    // port.
    if (!aError)
      fAcceptor.set_option(net::socket_base::reuse_address(true), aError);
    if (!aError)
      fAcceptor.bind(aEndpoint, aError);
    if (!aError)
      fAcceptor.listen(net::socket_base::max_listen_connections, aError);
    return !aError;
  }

  void AcceptLoop() {
    std::uint64_t nextId = 1;
    while (!fStopping) {
      tcp::socket socket(fIo);
      beast::error_code error;
      fAcceptor.accept(socket, error);
      if (error) {
        if (fStopping)
          return;
        // The pause keeps a lasting error, such as running out of file descriptors, from turning
        // the loop into a busy one.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      socket.set_option(tcp::no_delay(true), error);
      std::lock_guard lock(fMutex);
      // Finished threads are collected only when a new connection arrives; the last ones wait for
      // Stop.
      Reap();
      TConnection& connection = fConnections.emplace_back();
      // Noted before the socket moves into the thread; the number stays the same, and Stop needs
      // it to wake that thread.
      connection.Socket = socket.native_handle();
      std::uint64_t id = nextId++;
      connection.Thread = std::thread([this, &connection, id, s = std::move(socket)]() mutable {
        Serve(std::move(s), id);
        // Set as the thread's last step, so the join in Reap, which runs under the lock, hardly
        // waits.
        connection.Done = true;
      });
    }
  }

  // Joins the threads of finished connections; called with fMutex held.
  void Reap() {
    for (auto it = fConnections.begin(); it != fConnections.end();) {
      if (it->Done) {
        it->Thread.join();
        it = fConnections.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Serve(tcp::socket aSocket, std::uint64_t aId) {
    std::fprintf(stderr, "navsim: connection %llu opened\n", static_cast<unsigned long long>(aId));
    std::string remote;
    beast::error_code error;
    tcp::endpoint peer = aSocket.remote_endpoint(error);
    if (!error)
      remote = peer.address().to_string();
    // One state per connection, living as long as its thread: this is what lets a handshake over
    // several requests, and the login it ends in, carry on.
    TConnectionState state;
    state.Id = aId;
    // An exception that left the thread's function would end the whole process, so it stops here
    // and costs only this connection.
    try {
      if (fTls) {
        ssl::stream<tcp::socket> stream(std::move(aSocket), *fTls);
        stream.handshake(ssl::stream_base::server, error);
        if (error) {
          std::fprintf(stderr, "navsim: connection %llu: TLS handshake failed: %s\n",
                       static_cast<unsigned long long>(aId), error.message().c_str());
          return;
        }
        // What the TLS layer has read from the socket already, poll() does not see.
        SSL* ssl = stream.native_handle();
        // SSL_has_pending covers data already inside the TLS object, BIO_ctrl_pending the bytes
        // still waiting in its input buffer.
        auto buffered = [ssl] {
          return SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
        };
        Exchange(stream, stream.next_layer().native_handle(), buffered, remote, state);
        stream.shutdown(error);
      } else {
        Exchange(
            aSocket, aSocket.native_handle(), [] { return false; }, remote, state);
        aSocket.shutdown(tcp::socket::shutdown_send, error);
      }
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "navsim: connection %llu: %s\n", static_cast<unsigned long long>(aId),
                   failure.what());
    }
  }

  // Shared by plain and TLS connections, which differ only in the stream and in how already
  // buffered input is detected. Requests are answered strictly one after another.
  template <class TStream, class TBuffered>
  void Exchange(TStream& aStream, int aSocket, TBuffered aBuffered, const std::string& aRemote,
                TConnectionState& aState) {
    // Outlives the single request, because a read may already bring in the start of the next one.
    beast::flat_buffer buffer;
    while (!fStopping) {
      // Waits on the socket only when nothing has been read ahead; otherwise a request already in
      // memory would sit there until the client sent more.
      if (buffer.size() == 0 && !aBuffered() && !WaitForRequest(aSocket, fOptions.IdleTimeout))
        return;
      // A parser handles one message only, so each round needs a new one.
      bhttp::request_parser<bhttp::string_body> parser;
      parser.body_limit(fOptions.MaxBodyBytes);
      beast::error_code error;
      bhttp::read(aStream, buffer, parser, error);
      if (error)
        return;
      const auto& wire = parser.get();
      http::TRequest request = ToRequest(wire, aRemote);
      http::TResponse response;
      try {
        fHandler(request, response, aState);
      } catch (const std::exception& failure) {
        // Starts from an empty response, so headers or text the handler set before it threw do not
        // leak into the 500 answer.
        response = http::TResponse();
        response.SetResponseNo(500);
        response.ContentType = "text/plain";
        response.ContentText = failure.what();
      }
      // Leaves before anything is written; Serve then closes the connection, and the client sees
      // it end without an answer.
      if (aState.DropWithoutAnswer)
        return;
      // Follows the client's HTTP version and Connection header. During a stop the current answer
      // still goes out, but marked as the last.
      bool keepAlive = wire.keep_alive() && !fStopping;
      auto answer = ToWire(response, wire.version(), fOptions.ServerSoftware, keepAlive);
      bhttp::write(aStream, answer, error);
      if (error || !keepAlive)
        return;
    }
  }

  const TListenerOptions fOptions;
  const TConnectionHandler fHandler;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  net::io_context fIo;
  tcp::acceptor fAcceptor;
  std::optional<ssl::context> fTls;
  // Never set back to false, so a stopped listener cannot be started again.
  std::atomic<bool> fStopping{false};
  std::uint16_t fPort = 0;
  std::thread fAcceptThread;
  std::mutex fMutex;
  std::list<TConnection> fConnections;
};

TListener::TListener(TListenerOptions aOptions, TConnectionHandler aHandler)
    : fImpl(std::make_unique<TImpl>(std::move(aOptions), std::move(aHandler))) {}

TListener::~TListener() = default;

void TListener::Start() {
  fImpl->Start();
}

void TListener::Stop() {
  fImpl->Stop();
}

std::uint16_t TListener::Port() const {
  return fImpl->Port();
}

bool TListener::Tls() const {
  return fImpl->Tls();
}

} // namespace quillet::navsim
