// The HTTP listener on Boost.Beast.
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
// request). The quick handler (TQuickHandler) answers
// the cheapest requests, files held in memory, on the I/O thread itself, without that hand-over.
//
// A full server still lets a new connection in, as nginx and HAProxy do: it takes the place of
// the connection that has waited longest for its request, first among those that have sent
// nothing of it yet (idle kept connections, silent new ones), else among those still sending it.
// So clients that hold connections open cannot keep a terminal out; a connection whose request
// is being answered is never dropped. Only when every connection is being answered is the new
// one answered 503.
//
// A reload hands the running listener on to the server built from the new configuration (Pause,
// TakeOver): a gate holds requests back from the handlers while their owner changes, and the
// new options and certificate are set on the I/O thread, so the connections never see a
// half-changed server.

#include "http/server.h"

#include "http/address_group.h"
#include "http/ascii.h"
#include "http/request_framing.h"
#include "http/response_headers.h"
#include "http/tls_context.h"
#include "http/worker_pool.h"
#include "platform/free_memory.h"
#include "platform/open_files.h"
#include "text/log_line.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <variant>

namespace quillet::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

namespace {

using TWireRequest = bhttp::request<bhttp::string_body>;

std::string_view View(beast::string_view aText) {
  return {aText.data(), aText.size()};
}

constexpr std::size_t kMaxIdleWorkers = 8;
// After the response the connection is shut down for sending and what the client still sends
// (an unread body, say) is read and dropped for a short while: closing with unread data would
// reset the connection and could destroy the response before the client has read it.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kMaxLingerBytes = 1024 * 1024;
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
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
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

// One descriptor held back for the moment the process runs out of them: giving it up lets the
// listener accept a waiting connection to answer it 503 instead of leaving it in the backlog.
class TSpareDescriptor {
public:
  TSpareDescriptor() { Take(); }
  ~TSpareDescriptor() { Release(); }
  TSpareDescriptor(const TSpareDescriptor&) = delete;
  TSpareDescriptor& operator=(const TSpareDescriptor&) = delete;

  void Take() {
    if (fFd < 0)
      fFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  void Release() {
    if (fFd >= 0)
      ::close(fFd);
    fFd = -1;
  }

private:
  int fFd = -1;
};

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

// Reports errors that are neither the client's ordinary behaviour nor our own shutdown.
void Fail(beast::error_code aError, const char* aWhat) {
  if (aError == net::error::operation_aborted || aError == net::error::eof ||
      aError == beast::error::timeout || aError == net::error::connection_reset ||
      aError == net::error::broken_pipe || aError == net::error::not_connected ||
      aError == bhttp::error::end_of_stream || aError == ssl::error::stream_truncated)
    return;
  std::cerr << "HTTP server, " << aWhat << ": " << aError.message() << std::endl;
}

std::string ReasonOf(int aStatus) {
  return std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(aStatus)));
}

// Every answer the server gives on its own (not the handler's) is built here.
TResponse ErrorAnswer(int aStatus) {
  TResponse response;
  response.SetResponseNo(aStatus);
  response.ContentType = "text/plain";
  response.ContentText = std::to_string(aStatus) + " " + ReasonOf(aStatus);
  if (aStatus == 405)
    response.CustomHeaders.push_back("Allow: GET, POST, HEAD");
  return response;
}

bool IsFormPost(const TRequest& aRequest) {
  if (aRequest.Method != "POST")
    return false;
  std::string type = aRequest.Header("Content-Type");
  return EqualsIgnoringCase(TrimBlanks(std::string_view(type).substr(0, type.find(';'))),
                            "application/x-www-form-urlencoded");
}

// The origin-form part of a target: "http://host:port/a?b" (the absolute form, which a server
// must accept as well) gives "/a?b", and "http://host?b" gives "/?b".
std::string OriginForm(const std::string& aTarget) {
  std::size_t scheme = 0;
  if (aTarget.size() > 7 && EqualsIgnoringCase(std::string_view(aTarget).substr(0, 7), "http://"))
    scheme = 7;
  else if (aTarget.size() > 8 &&
           EqualsIgnoringCase(std::string_view(aTarget).substr(0, 8), "https://"))
    scheme = 8;
  if (scheme == 0)
    return aTarget;
  const std::size_t path = aTarget.find_first_of("/?", scheme);
  if (path == std::string::npos)
    return "/";
  return aTarget[path] == '/' ? aTarget.substr(path) : "/" + aTarget.substr(path);
}

TRequest ToRequest(TWireRequest&& aWire, const std::string& aRemoteIP, bool aSecure) {
  TRequest request;
  request.Secure = aSecure;
  request.Method = std::string(aWire.method_string());
  request.Target = std::string(aWire.target());
  const std::string origin = OriginForm(request.Target);
  std::size_t question = origin.find('?');
  request.URI = origin.substr(0, question);
  if (question != std::string::npos)
    request.Query = origin.substr(question + 1);
  request.Version = static_cast<int>(aWire.version());
  request.RemoteIP = aRemoteIP;
  for (const auto& field : aWire) {
    request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (field.name() == bhttp::field::cookie)
      ParseCookieHeader(View(field.value()), request.Cookies);
  }
  request.Body = std::move(aWire.body());
  if (IsFormPost(request))
    request.Params.AddEncoded(request.Body);
  request.Params.AddEncoded(request.Query);
  return request;
}

// What an answer's framing depends on: the request's HTTP version and method, and whether the
// connection is kept for a further request.
struct TAnswerFrame {
  unsigned Version = 11;
  bool Head = false;
  bool KeepAlive = false;
};

bhttp::response_header<> WireHeader(const TResponse& aResponse, const TAnswerFrame& aFrame,
                                    const std::string& aServerSoftware) {
  if (aResponse.ResponseNo < 100 || aResponse.ResponseNo > 999)
    throw std::runtime_error("Invalid response status " + std::to_string(aResponse.ResponseNo));
  bhttp::response_header<> header;
  header.version(aFrame.Version);
  header.result(static_cast<unsigned>(aResponse.ResponseNo));
  if (!aResponse.ResponseText.empty()) {
    if (aResponse.ResponseText.find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("The response text contains a line break");
    header.reason(aResponse.ResponseText);
  }
  for (const THeaderLine& line :
       ComposeHeaders(aResponse, aServerSoftware, std::chrono::system_clock::now()))
    header.insert(line.Name, line.Value);
  if (!aFrame.KeepAlive)
    header.set(bhttp::field::connection, "close");
  else if (aFrame.Version < 11)
    header.set(bhttp::field::connection, "keep-alive"); // HTTP/1.1 keeps without saying so
  return header;
}

// A body of immutable bytes shared with their owner (a file kept in memory): written from
// where they lie, so that an answer costs no copy of the file.
struct TSharedStringBody {
  using value_type = std::shared_ptr<const std::string>;

  static std::uint64_t size(const value_type& aBody) { return aBody->size(); }

  class writer {
  public:
    using const_buffers_type = net::const_buffer;

    template <bool isRequest, class TFields>
    writer(const bhttp::header<isRequest, TFields>&, const value_type& aBody) : fBody(*aBody) {}

    void init(beast::error_code& aError) { aError = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& aError) {
      aError = {};
      return {{net::const_buffer(fBody.data(), fBody.size()), false}};
    }

  private:
    const std::string& fBody;
  };
};

// The message a connection writes: a string body, a file, shared bytes, or no body (HEAD).
using TStringAnswer = bhttp::response<bhttp::string_body>;
using TFileAnswer = bhttp::response<bhttp::file_body>;
using TSharedAnswer = bhttp::response<TSharedStringBody>;
using TEmptyAnswer = bhttp::response<bhttp::empty_body>;
using TAnswer = std::variant<TStringAnswer, TFileAnswer, TSharedAnswer, TEmptyAnswer>;

// The message to write for a response. HEAD gets no body but the length the body would have.
// Throws when the response cannot be sent as it stands.
TAnswer WireAnswer(TResponse&& aResponse, const TAnswerFrame& aFrame,
                   const std::string& aServerSoftware) {
  bhttp::response_header<> header = WireHeader(aResponse, aFrame, aServerSoftware);
  if (std::optional<TOpenFile> opened = aResponse.TakeFileToSend()) {
    // The very file the handler opened and checked: no second open by name.
    beast::file descriptor;
    descriptor.native_handle(opened->Release());
    bhttp::file_body::value_type file;
    beast::error_code error;
    file.reset(std::move(descriptor), error);
    if (error)
      throw std::runtime_error("The requested file cannot be read");
    const std::uint64_t size = file.size();
    if (aFrame.Head) {
      TEmptyAnswer message(std::move(header));
      message.content_length(size);
      return message;
    }
    TFileAnswer message(std::move(header), std::move(file));
    message.content_length(size);
    return message;
  }
  if (std::shared_ptr<const std::string> shared = aResponse.TakeSharedContent()) {
    const std::uint64_t size = shared->size();
    if (aFrame.Head) {
      TEmptyAnswer message(std::move(header));
      message.content_length(size);
      return message;
    }
    TSharedAnswer message(std::move(header), std::move(shared));
    message.content_length(size);
    return message;
  }
  if (aFrame.Head) {
    TEmptyAnswer message(std::move(header));
    message.content_length(aResponse.ContentText.size());
    return message;
  }
  TStringAnswer message(std::move(header), std::move(aResponse.ContentText));
  message.content_length(message.body().size());
  return message;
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

// Lets requests through to the handlers, or holds them back while the server changes hands.
class THandlerGate {
public:
  // Leaves the gate when it goes; an empty pass was not let through.
  class TPass {
  public:
    explicit TPass(THandlerGate* aGate) : fGate(aGate) {}
    ~TPass() {
      if (fGate)
        fGate->Leave();
    }
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;
    explicit operator bool() const { return fGate != nullptr; }

  private:
    THandlerGate* fGate;
  };

  // Waits while the gate is shut.
  TPass Enter() {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return !fShut; });
    ++fInside;
    return TPass(this);
  }
  // An empty pass while the gate is shut.
  TPass TryEnter() {
    std::lock_guard lock(fMutex);
    if (fShut)
      return TPass(nullptr);
    ++fInside;
    return TPass(this);
  }
  // Shuts the gate and returns once everyone inside has left.
  void Shut() {
    std::unique_lock lock(fMutex);
    fShut = true;
    fChanged.wait(lock, [this] { return fInside == 0; });
  }
  void Open() {
    std::lock_guard lock(fMutex);
    fShut = false;
    fChanged.notify_all();
  }
  bool IsShut() {
    std::lock_guard lock(fMutex);
    return fShut;
  }

private:
  void Leave() {
    std::lock_guard lock(fMutex);
    if (--fInside == 0)
      fChanged.notify_all();
  }

  std::mutex fMutex;
  std::condition_variable fChanged;
  std::size_t fInside = 0;
  bool fShut = false;
};

} // namespace

class TConnection;

// The server's state; TServer::TImpl is this class under the name the header knows.
class TServerCore {
public:
  TServerCore(TServerOptions aOptions, THandler aHandler, TQuickHandler aQuickHandler)
      : fOptions(std::move(aOptions)), fHandler(std::move(aHandler)),
        fQuickHandler(std::move(aQuickHandler)) {}
  ~TServerCore() { Stop(); }
  TServerCore(const TServerCore&) = delete;
  TServerCore& operator=(const TServerCore&) = delete;

  void Start();
  void Stop();

  // See TServer::Pause.
  void Pause();
  // Whether a server with aOptions would listen on the same ports as this one.
  bool SameListener(const TServerOptions& aOptions) const;
  // Takes on aNext's options, handlers and certificate (see TServer::TakeOver) and lets the
  // paused requests through.
  std::string Adopt(const TServerCore& aNext);

  // Runs on a worker: the handler and the making of the message; never throws.
  // aPrepared: the request as RespondQuickly made it from aWire, if it did.
  TAnswer Respond(TWireRequest&& aWire, std::optional<TRequest>&& aPrepared,
                  const std::string& aRemoteIP, bool aSecure, const TAnswerFrame& aFrame);
  // Runs on the I/O thread: the quick handler's answer, when it gives one; never throws. A
  // declined request is left in aPrepared (aWire keeps its method and version) for Respond.
  std::optional<TAnswer> RespondQuickly(TWireRequest& aWire, std::optional<TRequest>& aPrepared,
                                        const std::string& aRemoteIP, bool aSecure,
                                        const TAnswerFrame& aFrame);

  // A connection holds its slot (under the caps, counted by its address group) from its start
  // until it is closed; Release is called again when it goes and then does nothing.
  void Register(TConnection* aConnection);
  void Release(TConnection* aConnection);
  // A connection waits for its request from its start (or the end of its previous answer) until
  // the request has been read; only such a connection may be shed. I/O thread only.
  void StartWaiting(TConnection* aConnection);
  void StopWaiting(TConnection* aConnection);
  std::size_t OpenConnections();

  // Change only in Adopt and Stop: the options on the I/O thread, which reads them without a
  // lock, and the handlers while the gate is shut.
  TServerOptions fOptions;
  THandler fHandler; // empty: every request is answered 503
  TQuickHandler fQuickHandler;
  THandlerGate fGate;
  std::atomic<bool> fActive{false};
  std::atomic<bool> fStopping{false};
  std::atomic<std::uint16_t> fPort{0};
  std::atomic<std::uint16_t> fHTTPSPort{0};
  std::atomic<std::uint64_t> fHandshakeFailures{0};
  std::unique_ptr<net::io_context> fIo;
  TWorkerPool fWorkers{kMaxIdleWorkers};

private:
  // One listening socket: the HTTP port, or the HTTPS port.
  struct TListener {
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
  void Listen(TListener& aListener, std::uint16_t aPort);
  void Accept(TListener& aListener);
  void RetryAccept(TListener& aListener);
  void AbortAll();
  void Pace();
  // See kReturnMemoryAfterClosed.
  void ReturnMemoryWhenQuieter();
  // Whether a new connection from the address group aGroup stays within the caps, once aShed
  // (when set) has been shed to make room for it.
  bool Admits(const std::string& aGroup, TConnection*& aShed);
  void OutOfDescriptors(TListener& aListener);
  // The connection to shed for a new one when the server is full (see the top of this file);
  // nullptr when every connection is being answered. Called with fConnectionsMutex held.
  TConnection* Shedable();

  std::mutex fStartStop;
  std::vector<std::unique_ptr<TListener>> fListeners;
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

// One connection: read a request, have it answered, write the answer, then close or, when the
// connection is kept, read the next one. Lives on the I/O thread; only the handler call leaves
// it (see the top of this file). The stream is a plain TCP stream or a TLS stream over one.
class TConnection : public std::enable_shared_from_this<TConnection> {
public:
  TConnection(TServerCore& aServer, std::string aRemoteIP)
      : fServer(aServer), fRemoteIP(std::move(aRemoteIP)), fGroup(AddressGroup(fRemoteIP)) {
    fServer.Register(this);
  }
  virtual ~TConnection() { fServer.Release(this); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  virtual void Run() = 0;
  // The server stops: a connection that waits for its client ends now; one whose request is
  // being answered finishes.
  virtual void Abort() = 0;
  // Whether the client has sent nothing of its next request yet (I/O thread only).
  virtual bool Silent() = 0;
  // Makes room for a new connection: closes this one, which waits for its request.
  virtual void Shed() = 0;

  const std::string& Group() const { return fGroup; }

  // Kept by the server under its lock: the place in its list of waiting connections, and
  // whether the connection still holds its slot.
  std::optional<std::list<TConnection*>::iterator> fWaitingEntry;
  bool fHoldsSlot = false;

protected:
  TServerCore& fServer;
  const std::string fRemoteIP;
  const std::string fGroup; // see AddressGroup
};

template <class TStream> class TStreamConnection final : public TConnection {
public:
  static constexpr bool kTls = !std::is_same_v<TStream, beast::tcp_stream>;

  TStreamConnection(TServerCore& aServer, tcp::socket aSocket,
                    std::string aRemoteIP) requires(!kTls)
      : TConnection(aServer, std::move(aRemoteIP)), fStream(std::move(aSocket)) {}
  // aContext: the listener's certificate, shared.
  TStreamConnection(TServerCore& aServer, tcp::socket aSocket, std::string aRemoteIP,
                    std::shared_ptr<ssl::context> aContext) requires kTls
      : TConnection(aServer, std::move(aRemoteIP)),
        fContext(std::move(aContext)),
        fStream(std::move(aSocket), *fContext) {}

  void Run() override {
    fPhase = EPhase::Reading;
    fServer.StartWaiting(this);
    if constexpr (kTls) {
      fStage = EStage::Handshake;
      Tcp().expires_after(HeadTime());
      fStream.async_handshake(ssl::stream_base::server, [self = Self()](beast::error_code aError) {
        if (aError) {
          // Scanners and clients that distrust the certificate: counted,
          // not logged one by one.
          ++self->fServer.fHandshakeFailures;
          return self->Close();
        }
        self->ReadRequest();
      });
    } else {
      ReadRequest();
    }
  }

  void Abort() override {
    if (fPhase == EPhase::Reading || fPhase == EPhase::Lingering)
      Close();
  }

  bool Silent() override {
    if (fPhase != EPhase::Reading || fStage != EStage::Head || fBuffer.size() != 0)
      return false;
    beast::error_code error;
    return Tcp().socket().available(error) == 0 && !error;
  }

  void Shed() override { Close(); }

private:
  enum class EPhase { Idle, Reading, Handling, Writing, Lingering, Closed };
  // What a reading connection waits for.
  enum class EStage { Handshake, Head, Body };

  std::shared_ptr<TStreamConnection> Self() {
    return std::static_pointer_cast<TStreamConnection>(shared_from_this());
  }
  beast::tcp_stream& Tcp() { return beast::get_lowest_layer(fStream); }

  // The request head has a short deadline of its own, so a client that opens connections and
  // sends nothing is dropped soon; a kept connection waits for its next request shorter still.
  std::chrono::seconds HeadTime() const {
    const auto head = std::min(fServer.fOptions.HeaderTimeout, fServer.fOptions.ReadTimeout);
    return fRequests == 0 ? head : std::min(head, fServer.fOptions.KeepAliveTimeout);
  }

  void ReadRequest() {
    fPhase = EPhase::Reading;
    fStage = EStage::Head;
    fServer.StartWaiting(this);
    fParser.emplace();
    fParser->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(
        fServer.fOptions.MaxHeaderBytes, std::numeric_limits<std::uint32_t>::max())));
    fParser->body_limit(fServer.fOptions.MaxBodyBytes);
    fLimits = TChunkedLimits(fServer.fOptions.MaxBodyBytes, fServer.fOptions.MaxHeaderBytes);
    fParser->on_chunk_header(fChunkHeader);
    // The buffer holds no more than a head may take (or what the client sent ahead already).
    fBuffer.max_size(std::max(fServer.fOptions.MaxHeaderBytes, fBuffer.size()));
    // The body gets the full read time once the head is in.
    Tcp().expires_after(HeadTime());
    bhttp::async_read_header(fStream, fBuffer, *fParser,
                             beast::bind_front_handler(&TStreamConnection::OnHeader, Self()));
  }

  void OnHeader(beast::error_code aError, std::size_t aHeadBytes) {
    if (aError)
      return OnReadError(aError);
    fStage = EStage::Body;
    const TWireRequest& request = fParser->get();
    std::vector<std::string_view> codings;
    for (const auto& field : request)
      if (field.name() == bhttp::field::transfer_encoding)
        codings.push_back(View(field.value()));
    // A body whose end is unknown: reading on would take it for the next request.
    if (!TransferCodingsFrameTheBody(codings))
      return AnswerError(400);
    fHeadFields = static_cast<std::size_t>(std::distance(request.begin(), request.end()));
    fLimits.Start(aHeadBytes);
    if (fParser->is_done())
      return OnBody({}, 0); // no body: nothing more to read
    // Body data leaves the buffer as it is parsed; what stays is one chunk line or the trailer.
    fBuffer.max_size(std::max(fLimits.ReadBufferBound(), fBuffer.size()));
    Tcp().expires_after(fServer.fOptions.ReadTimeout);
    if (request.version() >= 11 &&
        EqualsIgnoringCase(View(request[bhttp::field::expect]), "100-continue")) {
      net::async_write(fStream, net::buffer(kContinue, sizeof(kContinue) - 1),
                       [self = Self()](beast::error_code aError, std::size_t) {
                         if (aError) {
                           Fail(aError, "write");
                           return self->Close();
                         }
                         self->ReadBody();
                       });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    bhttp::async_read(fStream, fBuffer, *fParser,
                      beast::bind_front_handler(&TStreamConnection::OnBody, Self()));
  }

  void OnBody(beast::error_code aError, std::size_t) {
    if (aError)
      return OnReadError(aError);
    TWireRequest wire = fParser->release();
    if (!TakeTrailer(wire))
      return AnswerError(431);
    fServer.StopWaiting(this);
    fPhase = EPhase::Handling;
    ++fRequests;
    fKeepAlive = wire.keep_alive() && !fServer.fStopping && (kTls || fServer.fOptions.KeepAlive) &&
                 fRequests < fServer.fOptions.MaxRequestsPerConnection;
    const TAnswerFrame frame{wire.version(), wire.method() == bhttp::verb::head, fKeepAlive};
    std::optional<TRequest> prepared;
    // A quick answer is written at once, under the write deadline.
    if (std::optional<TAnswer> quick =
            fServer.RespondQuickly(wire, prepared, fRemoteIP, kTls, frame))
      return Send(std::move(*quick));
    Tcp().expires_never();
    // The job keeps the I/O thread running until the answer is queued, so Stop waits for it.
    fServer.fWorkers.Post([self = Self(), wire = std::move(wire), prepared = std::move(prepared),
                           frame, work = net::make_work_guard(*fServer.fIo)]() mutable {
      TAnswer answer =
          self->fServer.Respond(std::move(wire), std::move(prepared), self->fRemoteIP, kTls, frame);
      // The posted call takes over the job's reference, so that a connection always ends on
      // the I/O thread.
      auto executor = self->fStream.get_executor();
      net::post(executor, [self = std::move(self), answer = std::move(answer)]() mutable {
        self->Send(std::move(answer));
      });
    });
  }

  // The trailer's fields, counted against the header limit, are dropped: a recipient may do so,
  // and no handler should take a field sent after the body for one of the head. False when the
  // trailer is too large.
  bool TakeTrailer(TWireRequest& aWire) const {
    std::size_t index = 0;
    std::size_t trailerBytes = 0;
    for (auto field = aWire.begin(); field != aWire.end();) {
      if (index++ < fHeadFields) {
        ++field;
        continue;
      }
      trailerBytes += field->name_string().size() + field->value().size() + 4; // ": ", CR LF
      field = aWire.erase(field);
    }
    return fLimits.Trailer(trailerBytes);
  }

  // What the buffer holds and the parser has not taken yet.
  std::string_view Unparsed() const {
    const auto data = fBuffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
  }

  void OnReadError(beast::error_code aError) {
    if (aError == bhttp::error::header_limit)
      return AnswerError(431);
    if (aError == bhttp::error::body_limit)
      return AnswerError(413);
    // Only a chunk line too long for its extensions or a trailer too long fills the buffer.
    if (aError == bhttp::error::buffer_overflow)
      return AnswerError(fStage == EStage::Body && !IsTrailerRest(Unparsed()) ? 413 : 431);
    if (aError == bhttp::error::end_of_stream || aError == bhttp::error::partial_message ||
        aError == beast::error::timeout || aError == net::error::operation_aborted ||
        aError == ssl::error::stream_truncated)
      return Close(); // the client left, was too slow, or the server stops
    if (aError.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
      return AnswerError(400); // a request that does not parse
    Fail(aError, "read");
    Close();
  }

  void AnswerError(int aStatus) {
    fServer.StopWaiting(this);
    fPhase = EPhase::Handling;
    fKeepAlive = false;
    Tcp().expires_never();
    Send(WireAnswer(ErrorAnswer(aStatus), TAnswerFrame{}, fServer.fOptions.ServerSoftware));
  }

  // The connection writes one answer at a time; it and its serializer live here until written.
  void Send(TAnswer&& aAnswer) {
    fServer.StopWaiting(this);
    fPhase = EPhase::Writing;
    std::visit(
        [this](auto& aMessage) {
          using TBody = typename std::decay_t<decltype(aMessage)>::body_type;
          WriteSome(fSerializer.emplace<bhttp::response_serializer<TBody>>(aMessage));
        },
        fAnswer.emplace(std::move(aAnswer)));
  }

  // Written piece by piece, each with its own deadline: a large file to a slow terminal may
  // take long, a client that stops reading may not.
  template <class TBody> void WriteSome(bhttp::response_serializer<TBody>& aSerializer) {
    Tcp().expires_after(fServer.fOptions.ReadTimeout);
    bhttp::async_write_some(fStream, aSerializer,
                            [self = Self(), &aSerializer](beast::error_code aError, std::size_t) {
                              if (aError) {
                                Fail(aError, "write");
                                return self->Close();
                              }
                              if (!aSerializer.is_done())
                                return self->WriteSome(aSerializer);
                              // The answer is out: its file, if any, is closed now.
                              self->fSerializer.template emplace<std::monostate>();
                              self->fAnswer.reset();
                              self->Finish();
                            });
  }

  void Finish() {
    if (fKeepAlive && !fServer.fStopping)
      return ReadRequest();
    if constexpr (kTls) {
      // The TLS close: our close_notify, then the client's, within the linger time.
      fPhase = EPhase::Lingering;
      if (fServer.fStopping)
        return Close();
      Tcp().expires_after(kLingerTime);
      fStream.async_shutdown([self = Self()](beast::error_code) { self->Close(); });
    } else {
      // A client that has sent nothing beyond its request is done with the connection: closing
      // at once cannot reset it. Anything more (a pipelined request) is drained first.
      beast::error_code error;
      if (fBuffer.size() == 0 && Tcp().socket().available(error) == 0 && !error)
        return Close();
      Linger();
    }
  }

  void Linger() {
    fPhase = EPhase::Lingering;
    beast::error_code ignored;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (fServer.fStopping)
      return Close();
    Tcp().expires_after(kLingerTime);
    LingerRead();
  }

  void LingerRead() {
    Tcp().async_read_some(net::buffer(fScratch),
                          [self = Self()](beast::error_code aError, std::size_t aSize) {
                            self->fLingered += aSize;
                            if (aError || self->fLingered > kMaxLingerBytes)
                              return self->Close();
                            self->LingerRead();
                          });
  }

  void Close() {
    fPhase = EPhase::Closed;
    Tcp().close();
    // The descriptor is free: the slot is too.
    fServer.Release(this);
  }

  std::shared_ptr<ssl::context> fContext; // TLS only
  TStream fStream;
  EPhase fPhase = EPhase::Idle;
  EStage fStage = EStage::Handshake;
  beast::flat_buffer fBuffer;
  std::optional<bhttp::request_parser<bhttp::string_body>> fParser;
  // A chunked body's extensions and trailer count against the limits (request_framing.h).
  TChunkedLimits fLimits{0, 0};
  // The parser keeps a reference to it, so it lives as long as the connection.
  std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> fChunkHeader =
      [this](std::uint64_t aSize, beast::string_view aExtensions, beast::error_code& aError) {
        if (!fLimits.Chunk(aSize, aExtensions.size()))
          aError = bhttp::error::body_limit;
      };
  std::size_t fHeadFields = 0; // fields of the head; the ones after them are the trailer
  std::array<char, 4096> fScratch{};
  std::size_t fLingered = 0;
  std::size_t fRequests = 0;      // requests read on this connection
  bool fKeepAlive = false;        // whether the answer being written keeps the connection
  std::optional<TAnswer> fAnswer; // the answer being written
  std::variant<std::monostate, bhttp::response_serializer<bhttp::string_body>,
               bhttp::response_serializer<bhttp::file_body>,
               bhttp::response_serializer<TSharedStringBody>,
               bhttp::response_serializer<bhttp::empty_body>>
      fSerializer;
};

TAnswer TServerCore::Respond(TWireRequest&& aWire, std::optional<TRequest>&& aPrepared,
                             const std::string& aRemoteIP, bool aSecure,
                             const TAnswerFrame& aFrame) {
  const THandlerGate::TPass pass = fGate.Enter();
  try {
    TResponse response;
    switch (aWire.method()) {
    case bhttp::verb::get:
    case bhttp::verb::post:
    case bhttp::verb::head: {
      if (!fHandler) {
        response = ErrorAnswer(503);
        break;
      }
      TRequest request =
          aPrepared ? std::move(*aPrepared) : ToRequest(std::move(aWire), aRemoteIP, aSecure);
      fHandler(request, response);
      break;
    }
    case bhttp::verb::unknown:
      response = ErrorAnswer(501);
      break;
    default:
      response = ErrorAnswer(405);
      break;
    }
    return WireAnswer(std::move(response), aFrame, fOptions.ServerSoftware);
  } catch (const std::exception& error) {
    // The client learns only that it failed; the detail may name files or addresses.
    std::cerr << "HTTP server, handler: " << text::LogLineText(error.what()) << std::endl;
  } catch (...) {
    std::cerr << "HTTP server, handler: an error that is no exception" << std::endl;
  }
  return WireAnswer(ErrorAnswer(500), aFrame, fOptions.ServerSoftware);
}

std::optional<TAnswer> TServerCore::RespondQuickly(TWireRequest& aWire,
                                                   std::optional<TRequest>& aPrepared,
                                                   const std::string& aRemoteIP, bool aSecure,
                                                   const TAnswerFrame& aFrame) {
  if (aWire.method() != bhttp::verb::get && aWire.method() != bhttp::verb::head)
    return std::nullopt;
  // While the server changes hands the request waits on a worker, never on this thread.
  const THandlerGate::TPass pass = fGate.TryEnter();
  if (!pass || !fQuickHandler)
    return std::nullopt;
  try {
    aPrepared.emplace(ToRequest(std::move(aWire), aRemoteIP, aSecure));
    TResponse response;
    if (!fQuickHandler(*aPrepared, response))
      return std::nullopt;
    return WireAnswer(std::move(response), aFrame, fOptions.ServerSoftware);
  } catch (const std::exception& error) {
    std::cerr << "HTTP server, handler: " << text::LogLineText(error.what()) << std::endl;
  }
  return WireAnswer(ErrorAnswer(500), aFrame, fOptions.ServerSoftware);
}

void TServerCore::Register(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  fConnections.insert(aConnection);
  fConnectionsPeak = std::max(fConnectionsPeak, fConnections.size());
  ++fPerAddress[aConnection->Group()];
  aConnection->fHoldsSlot = true;
}

void TServerCore::Release(TConnection* aConnection) {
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

void TServerCore::StartWaiting(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  // A TLS connection waits from its handshake on, and keeps that place for its first request.
  if (aConnection->fHoldsSlot && !aConnection->fWaitingEntry)
    aConnection->fWaitingEntry = fWaiting.insert(fWaiting.end(), aConnection);
}

void TServerCore::StopWaiting(TConnection* aConnection) {
  std::lock_guard lock(fConnectionsMutex);
  if (aConnection->fWaitingEntry) {
    fWaiting.erase(*aConnection->fWaitingEntry);
    aConnection->fWaitingEntry.reset();
  }
}

TConnection* TServerCore::Shedable() {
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
bool TServerCore::Admits(const std::string& aGroup, TConnection*& aShed) {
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

std::size_t TServerCore::OpenConnections() {
  std::lock_guard lock(fConnectionsMutex);
  return fConnections.size();
}

void TServerCore::Start() {
  std::lock_guard lock(fStartStop);
  if (fActive)
    return;
  // The certificate first: a bad one fails the start before any port is open.
  if (!fOptions.CertificateFile.empty())
    fTls = MakeTlsContext(fOptions.CertificateFile, fOptions.PrivateKeyFile);
  fIo = std::make_unique<net::io_context>(1);
  ReserveSocketStates();
  try {
    fListeners.push_back(std::make_unique<TListener>(
        TListener{tcp::acceptor(*fIo), net::steady_timer(*fIo), false, {}}));
    Listen(*fListeners.back(), fOptions.Port);
    fPort = fListeners.back()->Acceptor.local_endpoint().port();
    if (fTls) {
      fListeners.push_back(std::make_unique<TListener>(
          TListener{tcp::acceptor(*fIo), net::steady_timer(*fIo), true, {}}));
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

void TServerCore::ReserveSocketStates() {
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

void TServerCore::Listen(TListener& aListener, std::uint16_t aPort) {
  beast::error_code error;
  // Dual stack: one IPv6 socket takes IPv4 clients too; a host without IPv6 gets IPv4 alone.
  if (!TryListen(aListener.Acceptor, {net::ip::address_v6::any(), aPort}, error) &&
      (!IsMissingIPv6(error) ||
       !TryListen(aListener.Acceptor, {net::ip::address_v4::any(), aPort}, error)))
    throw std::runtime_error("Cannot listen on port " + std::to_string(aPort) + ": " +
                             error.message());
}

void TServerCore::Accept(TListener& aListener) {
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
        } else if (aListener.Tls) {
          std::make_shared<TStreamConnection<beast::ssl_stream<beast::tcp_stream>>>(
              *this, std::move(aSocket), std::move(remote), fTls)
              ->Run();
        } else {
          std::make_shared<TStreamConnection<beast::tcp_stream>>(*this, std::move(aSocket),
                                                                 std::move(remote))
              ->Run();
        }
        Accept(aListener);
      });
}

// Tries again shortly instead of spinning on an error that persists.
void TServerCore::RetryAccept(TListener& aListener) {
  aListener.Retry.expires_after(kAcceptRetryDelay);
  aListener.Retry.async_wait([this, &aListener](beast::error_code aWaitError) {
    if (!aWaitError && aListener.Acceptor.is_open())
      Accept(aListener);
  });
}

// No descriptor is left for a new connection: the spare one is given up to answer the waiting
// clients 503 (they learn at once that the server is busy), then taken again.
void TServerCore::OutOfDescriptors(TListener& aListener) {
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

void TServerCore::Pace() {
  fPacer->expires_after(kPace);
  fPacer->async_wait([this](beast::error_code aError) {
    // Stop sets fStopping before AbortAll cancels the pacer: no new round keeps the I/O running.
    if (!aError && !fStopping) {
      ReturnMemoryWhenQuieter();
      Pace();
    }
  });
}

void TServerCore::ReturnMemoryWhenQuieter() {
  {
    std::lock_guard lock(fConnectionsMutex);
    if (fConnectionsPeak < fConnections.size() + kReturnMemoryAfterClosed)
      return;
    fConnectionsPeak = fConnections.size();
  }
  platform::ReturnFreeMemory();
}

void TServerCore::AbortAll() {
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

void TServerCore::Stop() {
  std::lock_guard lock(fStartStop);
  if (!fActive)
    return;
  fStopping = true;
  if (fGate.IsShut()) {
    // Paused, and no server took over: the handlers' owner may be gone.
    fHandler = nullptr;
    fQuickHandler = nullptr;
    fGate.Open();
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

void TServerCore::Pause() {
  fGate.Shut();
}

bool TServerCore::SameListener(const TServerOptions& aOptions) const {
  return aOptions.Port == fOptions.Port && aOptions.HTTPSPort == fOptions.HTTPSPort &&
         aOptions.CertificateFile.empty() == fOptions.CertificateFile.empty();
}

std::string TServerCore::Adopt(const TServerCore& aNext) {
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
  fHandler = aNext.fHandler;
  fQuickHandler = aNext.fQuickHandler;
  fGate.Open();
  return problem;
}

class TServer::TImpl : public TServerCore {
public:
  using TServerCore::TServerCore;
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
