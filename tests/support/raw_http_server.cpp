/*
 * Serves raw HTTP exchanges from one background thread, strictly one connection at a time. Each
 * request passes from ReadRequest into the recorded list, then to the handler, whose answer is
 * sent before the connection is closed. The mutex guards only the recorded list, which tests read
 * from their own thread.
 */
#include "support/raw_http_server.h"

#include "platform/retry_on_interrupt.h"
#include "text/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillet::test {

namespace {

// Returns whatever has arrived when the client closes or recv fails, so a request may be partial
// or empty.
std::string ReadRequest(int aConnection) {
  std::string request;
  char buffer[4096];
  std::size_t headerEnd = std::string::npos;
  std::size_t total = std::string::npos;
  while (total == std::string::npos || request.size() < total) {
    const ssize_t got = ::recv(aConnection, buffer, sizeof buffer, 0);
    if (got <= 0)
      break;
    request.append(buffer, static_cast<std::size_t>(got));
    if (headerEnd == std::string::npos &&
        (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
      // Lowercasing makes the header search independent of case, and cutting at headerEnd keeps
      // body text from matching.
      const std::string lower =
          text::AsciiLowerCopy(std::string_view(request).substr(0, headerEnd));
      const std::size_t at = lower.find("content-length:");
      // The 4 covers the blank line's bytes and 15 is the length of "content-length:". With
      // headerEnd 50 and a length of 10, total is 64; without the header it is 54.
      total = headerEnd + 4 + (at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15)));
    }
  }
  return request;
}

} // namespace

RawHttpServer::RawHttpServer(Handler aHandler, Closed aClosed)
    : fHandler(std::move(aHandler)), fClosed(std::move(aClosed)) {
  fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fSocket < 0)
    throw std::runtime_error("the raw HTTP server cannot open a socket");
  // The port stays zero, so the kernel picks one at bind and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fSocket, 8) != 0 ||
      ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fSocket);
    throw std::runtime_error("the raw HTTP server cannot listen on 127.0.0.1");
  }
  fPort = ntohs(address.sin_port);
  // Started last, once the socket listens and the port is known.
  fThread = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  // Shutting the listening socket down wakes the blocked accept; close only after the join so
  // the descriptor cannot be reused while the thread still holds it.
  ::shutdown(fSocket, SHUT_RDWR);
  fThread.join();
  ::close(fSocket);
}

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fRequests;
}

void RawHttpServer::Serve() {
  for (;;) {
    const int connection =
        platform::RetryOnInterrupt([this] { return ::accept(fSocket, nullptr, nullptr); });
    if (connection < 0) {
      return;
    }
    const std::string request = ReadRequest(connection);
    {
      // The lock ends before the handler runs, so a handler may call Requests() without a
      // deadlock.
      std::lock_guard<std::mutex> lock(fMutex);
      fRequests.push_back(request);
    }
    const std::string answer = fHandler(request);
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
    if (fClosed)
      fClosed();
  }
}

} // namespace quillet::test
