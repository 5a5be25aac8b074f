#include "server_fixture.h"
#include "support/count.h"
#include "support/test_certificates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace quillet::http::testing {
namespace {

using namespace std::chrono_literals;
using test::Http;
using test::HttpCall;
using test::HttpGet;
using test::RawExchange;

// A connection the test drives byte by byte, or keeps open without sending anything.
class IdleConnection {
public:
  explicit IdleConnection(unsigned short aPort) : fFd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  ~IdleConnection() { close(fFd); }
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;

  unsigned short LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    getsockname(fFd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

  void Send(const std::string& aBytes) {
    ASSERT_EQ(send(fFd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(aBytes.size()));
  }

  // What one read brings (the server's interim answer, say).
  std::string ReadSome() {
    SetReadTimeout();
    char buffer[1024];
    ssize_t got = recv(fFd, buffer, sizeof(buffer), 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string{};
  }

  // Whether the server has neither closed the connection nor sent anything on it.
  bool IsOpen() {
    char byte;
    const ssize_t got = recv(fFd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // Sends aHead, then pieces of aFiller until the server answers, it closes, or aMaxBytes are
  // sent; the bytes sent in all. A server that keeps its buffer bounded answers within a
  // bounded number of bytes; one that buffers everything never does. The pause between pieces
  // gives a busy server time to answer before many more bytes are under way.
  std::size_t SendUntilAnswered(const std::string& aHead, const std::string& aFiller,
                                std::size_t aMaxBytes) {
    Send(aHead);
    std::size_t sent = aHead.size();
    while (sent < aMaxBytes) {
      pollfd readable{fFd, POLLIN, 0};
      if (poll(&readable, 1, 5) > 0)
        break;
      const ssize_t n = send(fFd, aFiller.data(), aFiller.size(), MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  // Waits for the server to end the connection; what it sent before.
  std::string ReadToEnd() {
    SetReadTimeout();
    std::string received;
    char buffer[1024];
    for (ssize_t got; (got = recv(fFd, buffer, sizeof(buffer), 0)) > 0;)
      received.append(buffer, static_cast<std::size_t>(got));
    return received;
  }

private:
  void SetReadTimeout() {
    timeval timeout{20, 0};
    setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }

  int fFd;
};

unsigned short PortOf(const sockaddr_storage& aAddress) {
  return ntohs(aAddress.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6&>(aAddress).sin6_port
                   : reinterpret_cast<const sockaddr_in&>(aAddress).sin_port);
}

// The descriptor of this process whose socket runs from aLocalPort to aPeerPort; -1 if none.
int SocketBetween(unsigned short aLocalPort, unsigned short aPeerPort) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    std::from_chars(name.data(), name.data() + name.size(), fd);
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof(local);
    socklen_t peerSize = sizeof(peer);
    if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
        PortOf(local) == aLocalPort && PortOf(peer) == aPeerPort)
      return fd;
  }
  return -1;
}

THandler Hello() {
  return [](TRequest&, TResponse& aResponse) { aResponse.ContentText = "hello"; };
}

TEST_F(ServerTest, MalformedRequestsGet400AndServerGoesOn) {
  StartServer(Hello());
  const char* requests[] = {
      "GET /a b HTTP/1.1\r\nHost: x\r\n\r\n",          // blank in the target
      "GARBAGE\r\n\r\n",                               // no request line
      "GET / HTTP/1.1\r\nBroken header line\r\n\r\n",  // header without ":"
      "GET / HTTX/1.1\r\n\r\n",                        // bad version
      "GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", // bad length
  };
  for (const char* request : requests) {
    std::string raw = RawExchange(Port(), request);
    EXPECT_EQ(raw.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << request << " -> " << raw;
  }
  EXPECT_EQ(HttpGet(Url("/")).Body, "hello");
}

TEST_F(ServerTest, OversizedHeaderGets431) {
  TServerOptions options = test::DefaultServerOptions();
  options.MaxHeaderBytes = 1024;
  StartServer(Hello(), options);
  auto answer = HttpGet(Url("/"), {"X-Big: " + std::string(2000, 'a')});
  EXPECT_EQ(answer.Status, 431);
  EXPECT_EQ(HttpGet(Url("/"), {"X-Small: " + std::string(500, 'a')}).Status, 200);
}

TEST_F(ServerTest, OversizedBodyGets413) {
  TServerOptions options = test::DefaultServerOptions();
  options.MaxBodyBytes = 1000;
  StartServer(Hello(), options);
  EXPECT_EQ(test::HttpPostForm(Url("/"), "a=" + std::string(5000, 'x')).Status, 413);
  EXPECT_EQ(test::HttpPostForm(Url("/"), "a=" + std::string(900, 'x')).Status, 200);
  // A body far beyond the limit: the answer still reaches the client that keeps sending.
  EXPECT_EQ(test::HttpPostForm(Url("/"), "a=" + std::string(8 * 1024 * 1024, 'x')).Status, 413);
  // A chunked body has no length up front; it is cut off as it grows.
  std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i)
    chunked += "200\r\n" + std::string(0x200, 'x') + "\r\n";
  chunked += "0\r\n\r\n";
  std::string raw = RawExchange(Port(), chunked);
  EXPECT_EQ(raw.rfind("HTTP/1.1 413 ", 0), 0u) << raw;
}

// Chunk extensions count against the body limit, as a longer body would: 413.
TEST_F(ServerTest, ChunkExtensionsCountAgainstTheBodyLimit) {
  TServerOptions options = test::DefaultServerOptions();
  options.MaxBodyBytes = 1000;
  std::string got;
  StartServer(
      [&got](TRequest& aRequest, TResponse& aResponse) {
        got = aRequest.Body;
        aResponse.ContentText = "hello";
      },
      options);
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string extension = ";x=" + std::string(400, 'e');
  struct TCase {
    std::string Chunks;
    const char* Status;
  };
  const TCase cases[] = {
      {"5" + extension + "\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 200 "},
      // Each chunk's data and extension fit, all of them together do not.
      {"5" + extension + "\r\nhello\r\n5" + extension + "\r\nhello\r\n5" + extension +
           "\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 413 "},
      // The last chunk's extension counts too.
      {"5\r\nhello\r\n0;x=" + std::string(1000, 'e') + "\r\n\r\n", "HTTP/1.1 413 "},
  };
  for (const TCase& c : cases) {
    const std::string raw = RawExchange(Port(), head + c.Chunks);
    EXPECT_EQ(raw.rfind(c.Status, 0), 0u) << c.Chunks.substr(0, 60) << " -> " << raw;
  }
  EXPECT_EQ(got, "hello");

  // An extension without end: the answer comes while the client still sends, so the server
  // holds a bounded part of it.
  for (const std::string chunkLine : {"5;x=", "0;x="}) {
    IdleConnection endless(Port());
    const std::size_t sent =
        endless.SendUntilAnswered(head + chunkLine, std::string(16 * 1024, 'e'), 16 * 1024 * 1024);
    EXPECT_LT(sent, 3u * 1024 * 1024) << chunkLine;
    EXPECT_EQ(endless.ReadToEnd().rfind("HTTP/1.1 413 ", 0), 0u) << chunkLine;
  }
}

// A trailer counts against the header limit, as a longer head would: 431. A trailer within it
// is read and dropped: its fields never pass for fields of the head.
TEST_F(ServerTest, TrailersCountAgainstTheHeaderLimitAndAreDropped) {
  TServerOptions options = test::DefaultServerOptions();
  options.MaxHeaderBytes = 1024;
  std::string body;
  std::string trailerField = "none";
  StartServer(
      [&](TRequest& aRequest, TResponse& aResponse) {
        body = aRequest.Body;
        trailerField = aRequest.Header("X-Trailer");
        aResponse.ContentText = "hello";
      },
      options);
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string raw = RawExchange(Port(), head + "5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 ", 0), 0u) << raw;
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(trailerField, "");

  std::string fields;
  for (int i = 0; i < 40; ++i)
    fields += "X-Field-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  raw = RawExchange(Port(), head + "5\r\nhello\r\n0\r\n" + fields + "\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 431 ", 0), 0u) << raw;

  IdleConnection endless(Port());
  const std::size_t sent = endless.SendUntilAnswered(
      head + "5\r\nhello\r\n0\r\nX-Long: ", std::string(16 * 1024, 'v'), 16 * 1024 * 1024);
  EXPECT_LT(sent, 3u * 1024 * 1024);
  EXPECT_EQ(endless.ReadToEnd().rfind("HTTP/1.1 431 ", 0), 0u);
}

// A Transfer-Encoding whose last coding is not "chunked" leaves the body's end unknown: 400, and
// the connection is closed, so the body is never read as a further request.
TEST_F(ServerTest, ATransferEncodingNotEndingInChunkedIsRefusedAndTheConnectionClosed) {
  std::mutex mutex;
  std::vector<std::string> handled;
  TServerOptions options = test::DefaultServerOptions();
  options.KeepAlive = true;
  StartServer(
      [&](TRequest& aRequest, TResponse& aResponse) {
        std::lock_guard lock(mutex);
        handled.push_back(aRequest.URI + " " + aRequest.Body);
        aResponse.ContentText = "hello";
      },
      options);
  const std::string body = "5\r\nhello\r\n0\r\n\r\n";
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string codings :
       {"Transfer-Encoding: xchunked\r\n", "Transfer-Encoding: chunked, identity\r\n",
        "Transfer-Encoding: identity\r\n", "Transfer-Encoding: gzip\r\n",
        "Transfer-Encoding: chunked, chunked\r\n",
        "Transfer-Encoding: xchunked\r\nContent-Length: 5\r\n",
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"}) {
    const std::string raw =
        RawExchange(Port(), "POST /a HTTP/1.1\r\nHost: x\r\n" + codings + "\r\n" + body + smuggled);
    EXPECT_EQ(raw.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << codings << " -> " << raw;
    EXPECT_NE(raw.find("\r\nConnection: close\r\n"), std::string::npos) << codings;
    EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << codings << ": a second answer";
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(handled.empty()) << handled.front();
  }
  // Chunked last, once: the body is read.
  const std::string raw = RawExchange(Port(), "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
                                              "gzip, chunked\r\nConnection: close\r\n\r\n" +
                                                  body);
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  std::lock_guard lock(mutex);
  EXPECT_EQ(handled, std::vector<std::string>{"/a hello"});
}

TEST_F(ServerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  std::string got;
  StartServer([&got](TRequest& aRequest, TResponse&) { got = aRequest.Params.Value("a"); });
  IdleConnection client(Port());
  client.Send("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(client.ReadSome(), "HTTP/1.1 100 Continue\r\n\r\n");
  client.Send("a=xyz");
  EXPECT_EQ(client.ReadToEnd().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(got, "xyz");
}

// Some clients end a body with an extra line end; empty lines where a request line belongs are
// skipped, so the request after them on a kept connection is answered as any other.
TEST_F(ServerTest, EmptyLinesBeforeARequestLineAreSkipped) {
  TServerOptions options = test::DefaultServerOptions();
  options.KeepAlive = true;
  StartServer(Hello(), options);
  const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
  const std::string last = "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::pair<std::string, int> cases[] = {
      {"\r\n" + last, 1},
      {"\r\n\n\r\n" + last, 1},
      {post + "\r\n" + last, 2},
      {get + "\n" + post + "\r\n\r\n" + last, 3},
  };
  for (const auto& [bytes, answered] : cases) {
    const std::string answers = RawExchange(Port(), bytes);
    EXPECT_EQ(test::Count(answers, "HTTP/1.1 200 OK\r\n"), answered) << bytes << answers;
    EXPECT_EQ(test::Count(answers, "HTTP/1.1 "), answered) << bytes << answers;
  }

  // The line end arriving on its own, after the answer it followed.
  IdleConnection client(Port());
  client.Send(post);
  EXPECT_EQ(client.ReadSome().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  client.Send("\r\n");
  std::this_thread::sleep_for(50ms); // read by itself, before the next request arrives
  client.Send(last);
  const std::string answer = client.ReadToEnd();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
}

// A connection whose request is being answered is never shed: when every connection is, a new
// one is answered 503.
TEST_F(ServerTest, ExcessConnectionsGet503WhenAllAreBeingAnswered) {
  std::atomic<int> entered{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TServerOptions options = test::DefaultServerOptions();
  options.MaxConnections = 2;
  StartServer(
      [&entered, released](TRequest&, TResponse& aResponse) {
        ++entered;
        released.wait_for(20s);
        aResponse.ContentText = "answered";
      },
      options);
  auto first = std::async(std::launch::async, [this] { return HttpGet(Url("/")).Body; });
  auto second = std::async(std::launch::async, [this] { return HttpGet(Url("/")).Body; });
  for (int i = 0; i < 400 && entered < 2; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(entered, 2);
  std::string raw = RawExchange(Port(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << raw;
  release.set_value();
  EXPECT_EQ(first.get(), "answered");
  EXPECT_EQ(second.get(), "answered");
}

// A full server lets a new connection in, in the place of the one that has waited longest for
// its request: first among those that have sent nothing of it (a kept connection between
// requests, a silent new one), then among those still sending it.
TEST_F(ServerTest, AFullServerShedsTheLongestWaitingConnectionsFirstTheSilentOnes) {
  TServerOptions options = test::DefaultServerOptions();
  options.MaxConnections = 3;
  options.KeepAlive = true;
  StartServer(Hello(), options);
  const auto full = [this] {
    for (int i = 0; i < 200 && fServer->OpenConnections() < 3; ++i)
      std::this_thread::sleep_for(10ms);
    return fServer->OpenConnections() == 3;
  };
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string halfARequest = "GET / HTTP/1.1\r\nHo";

  IdleConnection kept(Port());
  kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(kept.ReadSome().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  IdleConnection halfHead(Port());
  halfHead.Send(halfARequest);
  IdleConnection silent(Port());
  ASSERT_TRUE(full());
  EXPECT_EQ(RawExchange(Port(), request).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(kept.ReadToEnd(), "") << "the kept connection, idle the longest, goes first";
  EXPECT_TRUE(halfHead.IsOpen());
  EXPECT_TRUE(silent.IsOpen());

  IdleConnection secondHalfHead(Port());
  secondHalfHead.Send(halfARequest);
  ASSERT_TRUE(full());
  EXPECT_EQ(RawExchange(Port(), request).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(silent.ReadToEnd(), "") << "a silent connection goes before older ones still sending";
  EXPECT_TRUE(halfHead.IsOpen());
  EXPECT_TRUE(secondHalfHead.IsOpen());

  IdleConnection thirdHalfHead(Port());
  thirdHalfHead.Send(halfARequest);
  ASSERT_TRUE(full());
  EXPECT_EQ(RawExchange(Port(), request).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(halfHead.ReadToEnd(), "") << "then the one that has waited longest";
  EXPECT_TRUE(secondHalfHead.IsOpen());
  EXPECT_TRUE(thirdHalfHead.IsOpen());
}

TEST_F(ServerTest, ExcessConnectionsOfOneAddressGet503) {
  TServerOptions options = test::DefaultServerOptions();
  options.MaxConnectionsPerAddress = 2;
  StartServer(Hello(), options);
  IdleConnection first(Port());
  IdleConnection second(Port());
  std::string raw = RawExchange(Port(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << raw;
}

// Answers leave at once, not held back by Nagle's algorithm waiting for the client's ACK.
TEST_F(ServerTest, AcceptedConnectionsSendWithoutDelay) {
  StartServer(Hello());
  IdleConnection client(Port());
  int accepted = -1;
  for (int tries = 0; tries < 200 && accepted < 0; ++tries) {
    accepted = SocketBetween(Port(), client.LocalPort());
    if (accepted < 0)
      std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(accepted, 0) << "the server's end of the connection was not found";
  int noDelay = 0;
  socklen_t size = sizeof(noDelay);
  ASSERT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
}

// The request head has a deadline of its own, shorter than the read time of the body.
TEST_F(ServerTest, TheHeadHasItsOwnDeadline) {
  TServerOptions options = test::DefaultServerOptions();
  options.HeaderTimeout = std::chrono::seconds(1);
  options.ReadTimeout = std::chrono::seconds(30);
  StartServer(Hello(), options);
  const auto started = std::chrono::steady_clock::now();
  IdleConnection halfHead(Port());
  halfHead.Send("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(halfHead.ReadToEnd(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "not dropped before the read time";

  IdleConnection slowBody(Port());
  slowBody.Send("POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 5\r\n\r\n");
  std::this_thread::sleep_for(1500ms);
  slowBody.Send("a=xyz");
  EXPECT_EQ(slowBody.ReadToEnd().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

// On HTTPS the handshake has the deadline of the request head, a failed handshake is counted,
// and the cap per client address holds as on HTTP (beyond it: closed at once, no answer).
TEST_F(ServerTest, HttpsHandshakeHasTheHeadDeadlineAndTheCaps) {
  const test::TestCertificates certificates;
  std::filesystem::permissions(certificates.ServerKey(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  TServerOptions options = test::DefaultServerOptions();
  options.CertificateFile = certificates.ServerCertificate().string();
  options.PrivateKeyFile = certificates.ServerKey().string();
  options.HeaderTimeout = std::chrono::seconds(1);
  options.ReadTimeout = std::chrono::seconds(30);
  options.MaxConnectionsPerAddress = 1;
  StartServer(Hello(), options);
  ASSERT_NE(fServer->HTTPSPort(), 0);
  const auto started = std::chrono::steady_clock::now();
  IdleConnection silent(fServer->HTTPSPort());
  IdleConnection beyondTheCap(fServer->HTTPSPort());
  EXPECT_EQ(beyondTheCap.ReadToEnd(), "");
  EXPECT_EQ(silent.ReadToEnd(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "not dropped before the read time";
  // The deadline closes the socket before the handshake's own completion counts it.
  for (int i = 0; i < 100 && fServer->HandshakeFailures() == 0; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fServer->HandshakeFailures(), 1u);
}

TEST_F(ServerTest, SilentClientIsDroppedAfterTheReadTimeout) {
  TServerOptions options = test::DefaultServerOptions();
  options.ReadTimeout = std::chrono::seconds(1);
  options.MaxConnections = 1;
  StartServer(Hello(), options);
  auto started = std::chrono::steady_clock::now();
  IdleConnection silent(Port());
  EXPECT_EQ(silent.ReadToEnd(), ""); // closed without an answer
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  // Its place is free again.
  EXPECT_EQ(HttpGet(Url("/")).Status, 200);
}

// A handler that waits for a signal from the test (or gives up after a while).
class Gate {
public:
  void Open() {
    std::lock_guard lock(fMutex);
    fOpen = true;
    fChanged.notify_all();
  }
  bool WaitOpen() {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, 20s, [this] { return fOpen; });
  }
  void Enter() {
    std::lock_guard lock(fMutex);
    fEntered = true;
    fChanged.notify_all();
  }
  bool WaitEntered() {
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, 20s, [this] { return fEntered; });
  }

private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  bool fOpen = false;
  bool fEntered = false;
};

TEST_F(ServerTest, SlowHandlerDoesNotHoldBackOthers) {
  Gate gate;
  StartServer([&gate](TRequest& aRequest, TResponse& aResponse) {
    if (aRequest.URI == "/slow") {
      gate.Enter();
      // Released only by the fast request: if that one had to wait, this times out.
      aResponse.ContentText = gate.WaitOpen() ? "released" : "timed out";
    } else {
      gate.Open();
      aResponse.ContentText = "fast";
    }
  });
  auto slow = std::async(std::launch::async, [this] { return HttpGet(Url("/slow")).Body; });
  ASSERT_TRUE(gate.WaitEntered());
  EXPECT_EQ(HttpGet(Url("/fast")).Body, "fast");
  EXPECT_EQ(slow.get(), "released");
}

TEST_F(ServerTest, StopWaitsForTheRunningHandler) {
  Gate gate;
  StartServer([&gate](TRequest&, TResponse& aResponse) {
    gate.Enter();
    gate.WaitOpen();
    aResponse.ContentText = "finished";
  });
  IdleConnection idle(Port()); // a waiting client does not hold Stop up
  auto client = std::async(std::launch::async, [this] { return HttpGet(Url("/")); });
  ASSERT_TRUE(gate.WaitEntered());
  std::atomic<bool> stopped{false};
  std::thread stopper([this, &stopped] {
    fServer->Stop();
    stopped = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(stopped) << "Stop returned while a handler was running";
  auto opened = std::chrono::steady_clock::now();
  gate.Open();
  stopper.join();
  // The idle client was dropped at once, not after the 30 s read timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 10s);
  EXPECT_FALSE(fServer->Active());
  auto answer = client.get();
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "finished");
  EXPECT_THROW(HttpGet(Url("/")), std::runtime_error); // nothing listens any more
}

TEST_F(ServerTest, PortInUseIsReported) {
  StartServer(Hello());
  TServerOptions options = test::DefaultServerOptions();
  options.Port = Port();
  TServer second(options, fErrors.Log(), Hello());
  try {
    second.Start();
    FAIL() << "a second server started on a port in use";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(std::to_string(Port())), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(second.Active());
}

TEST_F(ServerTest, AnswersOnIPv6Loopback) {
  StartServer(Hello());
  auto answer = HttpGet("http://[::1]:" + std::to_string(Port()) + "/");
  EXPECT_EQ(answer.Body, "hello");
}

TEST_F(ServerTest, StartsAgainAfterStop) {
  StartServer(Hello());
  fServer->Stop();
  fServer->Start();
  EXPECT_EQ(HttpGet(Url("/")).Body, "hello");
}

} // namespace
} // namespace quillet::http::testing
