#include "server_fixture.h"
#include "support/test_certificates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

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
  TServerOptions options;
  options.MaxHeaderBytes = 1024;
  StartServer(Hello(), options);
  auto answer = HttpGet(Url("/"), {"X-Big: " + std::string(2000, 'a')});
  EXPECT_EQ(answer.Status, 431);
  EXPECT_EQ(HttpGet(Url("/"), {"X-Small: " + std::string(500, 'a')}).Status, 200);
}

TEST_F(ServerTest, OversizedBodyGets413) {
  TServerOptions options;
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

TEST_F(ServerTest, ExcessConnectionsGet503) {
  TServerOptions options;
  options.MaxConnections = 2;
  StartServer(Hello(), options);
  IdleConnection first(Port());
  IdleConnection second(Port());
  std::string raw = RawExchange(Port(), "GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << raw;
}

TEST_F(ServerTest, ExcessConnectionsOfOneAddressGet503) {
  TServerOptions options;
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
  TServerOptions options;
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
  TServerOptions options;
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
  TServerOptions options;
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
  TServerOptions options;
  options.Port = Port();
  TServer second(options, Hello());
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
