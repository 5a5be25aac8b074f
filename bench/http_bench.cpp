// Requests per second of the HTTP server with a trivial handler, over loopback: one client
// after another, and several clients at once. Each request opens its own connection, as every
// answer closes it.
#include "config/webserver_configuration.h"
#include "http/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using quillet::config::webserver::TCommon;
using quillet::http::TRequest;
using quillet::http::TResponse;
using quillet::http::TServer;
using quillet::http::TServerOptions;

// One server serves every run and thread: the function-local static is built on the first call,
// and C++ makes other threads arriving meanwhile wait for it.
TServer& Server() {
  static std::unique_ptr<TServer> server = [] {
    TServerOptions options;
    options.MaxHeaderBytes = TCommon::kDefaultMaxRequestHeaderBytes;
    options.MaxBodyBytes = TCommon::kDefaultMaxRequestBodyBytes;
    options.ReadTimeout = std::chrono::seconds(TCommon::kDefaultRequestReadTimeout);
    options.MaxConnections = TCommon::kDefaultMaxConnections;
    options.MaxConnectionsPerAddress = TCommon::kDefaultMaxConnectionsPerAddress;
    options.ServerSoftware = "QuilletBench";
    auto result = std::make_unique<TServer>(
        options, [](std::string_view aLine) { std::cerr << aLine << std::endl; },
        [](TRequest& aRequest, TResponse& aResponse) {
          // Echoing n makes the query string part of the measured work: n=42 is answered with
          // "<p>42</p>".
          aResponse.ContentText = "<p>" + aRequest.Params.Value("n") + "</p>";
        });
    result->Start();
    return result;
  }();
  return *server;
}

// Sends aRequest over a new connection and returns the number of bytes received, headers included;
// 0 when connecting or sending fails.
std::size_t Exchange(unsigned short aPort, const std::string& aRequest) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t received = 0;
  // MSG_NOSIGNAL turns a connection closed by the peer into an error return; SIGPIPE would end the
  // whole benchmark.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      send(fd, aRequest.data(), aRequest.size(), MSG_NOSIGNAL) >= 0) {
    char buffer[4096];
    // The server's close marks the end of the answer, so no length is parsed; on a connection kept
    // open this loop would block.
    for (ssize_t got; (got = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
      received += static_cast<std::size_t>(got);
  }
  close(fd);
  return received;
}

void BM_HttpTrivialHandler(benchmark::State& aState) {
  // Fetched before the timed loop, so that starting the server is not measured.
  unsigned short port = Server().Port();
  const std::string request = "GET /lager/?n=42 HTTP/1.1\r\nHost: bench\r\n\r\n";
  for (auto _ : aState)
    benchmark::DoNotOptimize(Exchange(port, request));
  aState.SetItemsProcessed(aState.iterations());
}
BENCHMARK(BM_HttpTrivialHandler)->Iterations(2000)->UseRealTime();
// Each thread runs its own 500 iterations, 4000 requests together. Real time counts because
// clients mostly wait in recv, which takes hardly any CPU time.
BENCHMARK(BM_HttpTrivialHandler)->Iterations(500)->Threads(8)->UseRealTime();

} // namespace
