#include "support/faulty_relay.h"

#include "nav/ntlm.h"
#include "text/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace quillet::test {

namespace {

// The value of a header in a head, or "".
std::string HeaderValue(const std::string& aHead, const std::string& aName) {
  const std::string lower = text::AsciiLowerCopy(aHead);
  const std::size_t at = lower.find("\r\n" + text::AsciiLowerCopy(aName) + ":");
  if (at == std::string::npos)
    return {};
  const std::size_t start = at + 3 + aName.size();
  const std::size_t end = aHead.find("\r\n", start);
  std::string value = aHead.substr(start, end - start);
  while (!value.empty() && value.front() == ' ')
    value.erase(0, 1);
  return value;
}

// Sends the request to the server on a new connection and reads one whole answer
// (Content-Length body). Empty when the server cannot be reached.
std::string Forward(std::uint16_t aPort, const std::string& aRequest) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(aPort);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, aRequest.data(), aRequest.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(aRequest.size())) {
    char buffer[16384];
    std::size_t total = std::string::npos;
    while (total == std::string::npos || answer.size() < total) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0)
        break;
      answer.append(buffer, static_cast<std::size_t>(got));
      const std::size_t headEnd = answer.find("\r\n\r\n");
      if (total == std::string::npos && headEnd != std::string::npos) {
        // The head is cut after the line break of its last header, so that HeaderValue finds an
        // end for that line too.
        const std::string length = HeaderValue(answer.substr(0, headEnd + 2), "Content-Length");
        // With the blank line found at 100 and a Content-Length of 20, the answer is complete at
        // 124 bytes. A head without that header counts as having no body.
        total = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
      }
    }
  }
  ::close(fd);
  return answer;
}

// The answer with "Connection: close" in place of the server's own Connection header.
std::string Closing(const std::string& aAnswer) {
  const std::size_t headEnd = aAnswer.find("\r\n\r\n");
  if (headEnd == std::string::npos)
    return aAnswer;
  std::string head = aAnswer.substr(0, headEnd + 2);
  const std::size_t at = text::AsciiLowerCopy(head).find("\r\nconnection:");
  if (at != std::string::npos)
    head.erase(at + 2, head.find("\r\n", at + 2) - at);
  return head + "Connection: close\r\n\r\n" + aAnswer.substr(headEnd + 4);
}

std::string Answer200(const std::string& aBody) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(aBody.size()) + "\r\nConnection: close\r\n\r\n" + aBody;
}

// The answer with the last byte of its Negotiate token changed; one without a token goes back
// as it came (the client then sees no Kerberos failure, and the test says so).
std::string WithSpoiledToken(std::string aAnswer) {
  const std::string prefix = "\r\nwww-authenticate: negotiate ";
  const std::size_t at =
      text::AsciiLowerCopy(std::string_view(aAnswer).substr(0, aAnswer.find("\r\n\r\n")))
          .find(prefix);
  if (at == std::string::npos)
    return aAnswer;
  const std::size_t start = at + prefix.size();
  const std::string token = aAnswer.substr(start, aAnswer.find("\r\n", start) - start);
  std::optional<std::string> bytes = nav::ntlm::Base64Decode(token);
  if (!bytes || bytes->empty())
    return aAnswer;
  bytes->back() = static_cast<char>(bytes->back() ^ 0x5A);
  return aAnswer.replace(start, token.size(), nav::ntlm::Base64Encode(*bytes));
}

} // namespace

FaultyRelay::FaultyRelay(std::uint16_t aServerPort)
    : fServerPort(aServerPort),
      fServer([this](const std::string& aRequest) { return Relay(aRequest); },
              [this] { Closed(); }) {}

FaultyRelay::~FaultyRelay() {
  // A held-back answer must not keep the server's thread from ending.
  std::lock_guard lock(fMutex);
  fLetGo = true;
  fChanged.notify_all();
}

void FaultyRelay::Arm(TFault aFault, std::string aOperation) {
  std::lock_guard lock(fMutex);
  if (fArmed || fSpoiled != 0)
    throw std::logic_error("the relay is armed again before its spoiled exchange was awaited");
  fArmed = true;
  fFault = aFault;
  fOperation = std::move(aOperation);
  fLetGo = false;
}

void FaultyRelay::AwaitSpoiledExchange(std::chrono::milliseconds aBound) {
  const auto deadline = std::chrono::steady_clock::now() + aBound;
  std::unique_lock lock(fMutex);
  if (!fArmed && fSpoiled == 0)
    throw std::logic_error("the relay awaits a spoiled exchange but was not armed");
  if (!fChanged.wait_until(lock, deadline, [this] { return !fArmed; }))
    throw std::runtime_error("no call to " + fOperation + " reached the relay in time");
  fLetGo = true;
  fChanged.notify_all();
  if (!fChanged.wait_until(lock, deadline, [this] { return fClosed >= fSpoiled; }))
    throw std::runtime_error("the relay's spoiled answer to " + fOperation +
                             " was not over in time");
  fSpoiled = 0;
}

void FaultyRelay::Closed() {
  std::lock_guard lock(fMutex);
  ++fClosed;
  fChanged.notify_all();
}

std::string FaultyRelay::Relay(const std::string& aRequest) {
  const std::string answer = Closing(Forward(fServerPort, aRequest));
  const std::size_t headEnd = aRequest.find("\r\n\r\n");
  std::string action = HeaderValue(aRequest.substr(0, headEnd + 2), "SOAPAction");
  if (!action.empty() && action.back() == '"')
    action.pop_back();
  TFault fault;
  {
    std::lock_guard lock(fMutex);
    ++fRelayed;
    // Only a call that carries its body reaches the operation (not an empty authentication probe).
    const bool hasBody = headEnd != std::string::npos && headEnd + 4 < aRequest.size();
    if (!fArmed || !hasBody || !action.ends_with(":" + fOperation))
      return answer;
    fArmed = false;
    fSpoiled = fRelayed;
    fault = fFault;
    fChanged.notify_all();
  }
  switch (fault) {
  case frDrop:
    return {};
  case frLate: {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return fLetGo; });
    return answer;
  }
  case frHugeHeader: {
    const std::size_t lineEnd = answer.find("\r\n");
    return answer.substr(0, lineEnd + 2) + "X-Padding: " + std::string(200 * 1024, 'x') +
           answer.substr(lineEnd);
  }
  case frHugeBody:
    return Answer200(std::string(65 * 1024 * 1024, ' '));
  case frBrokenXml: {
    const std::size_t bodyStart = answer.find("\r\n\r\n");
    const std::string body = bodyStart == std::string::npos ? answer : answer.substr(bodyStart + 4);
    return Answer200(body.substr(0, body.size() / 2));
  }
  case frBadGateway:
    return "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  case frBadToken:
    return WithSpoiledToken(answer);
  }
  return answer;
}

} // namespace quillet::test
