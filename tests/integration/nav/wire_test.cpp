// What the transport puts on the wire, seen by a plain socket server: method, path, headers,
// the envelope, the answer to an authentication challenge, and a fresh connection per call.
#include "nav/dynamicsnav.h"
#include "nav/errors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quillet::nav {
namespace {

// Accepts connections one after another on 127.0.0.1 and answers each with the next of the
// given raw answers, recording every request it read.
class TCaptureServer {
public:
  explicit TCaptureServer(std::vector<std::string> aAnswers) : fAnswers(std::move(aAnswers)) {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fSocket, 8) != 0 ||
        ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("capture server cannot listen");
    fPort = ntohs(address.sin_port);
    fThread = std::thread([this] { Serve(); });
  }
  ~TCaptureServer() {
    ::shutdown(fSocket, SHUT_RDWR);
    ::close(fSocket);
    fThread.join();
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/WS/"; }
  // Requests in order; done only after the calls returned.
  const std::vector<std::string>& Requests() const { return fRequests; }

private:
  void Serve() {
    for (const std::string& answer : fAnswers) {
      int connection = ::accept(fSocket, nullptr, nullptr);
      if (connection < 0)
        return;
      fRequests.push_back(ReadRequest(connection));
      ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(connection);
    }
  }

  static std::string ReadRequest(int aConnection) {
    std::string request;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t total = std::string::npos;
    while (total == std::string::npos || request.size() < total) {
      ssize_t got = ::recv(aConnection, buffer, sizeof buffer, 0);
      if (got <= 0)
        break;
      request.append(buffer, static_cast<std::size_t>(got));
      if (headerEnd == std::string::npos &&
          (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
        std::string lower = request.substr(0, headerEnd);
        for (char& c : lower)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = lower.find("content-length:");
        total = headerEnd + 4 + (at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15)));
      }
    }
    return request;
  }

  int fSocket = -1;
  std::uint16_t fPort = 0;
  std::vector<std::string> fAnswers;
  std::vector<std::string> fRequests;
  std::thread fThread;
};

std::string HttpAnswer(const std::string& aStatusLine, const std::string& aExtraHeaders,
                       const std::string& aBody) {
  return "HTTP/1.1 " + aStatusLine + "\r\n" + aExtraHeaders +
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         std::to_string(aBody.size()) + "\r\nConnection: close\r\n\r\n" + aBody;
}

const std::string kSessionAnswer =
    R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><SessionInit_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"><sessionID>{NEU}</sessionID></SessionInit_Result></s:Body></s:Envelope>)";

std::string Fixture(const std::string& aName) {
  std::ifstream in(std::string(QUILLET_SOURCE_DIR) + "/tests/unit/nav/fixtures/" + aName);
  std::string action, envelope;
  std::getline(in, action);
  std::getline(in, envelope);
  return action + "\n" + envelope;
}

std::string HeaderLine(const std::string& aRequest, const std::string& aName) {
  std::istringstream lines(aRequest.substr(0, aRequest.find("\r\n\r\n")));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > aName.size() && strncasecmp(line.c_str(), aName.c_str(), aName.size()) == 0 &&
        line[aName.size()] == ':')
      return line;
  }
  return {};
}

std::string Body(const std::string& aRequest) {
  return aRequest.substr(aRequest.find("\r\n\r\n") + 4);
}

TDynamicsNAV Client(const TCaptureServer& aServer) {
  TDynamicsNAV nav;
  nav.SetWebserviceURI(aServer.URL());
  nav.SetWebserviceName("Handheld");
  nav.SetDefaultCompanyName("CRONUS%20AG");
  nav.SetUsername("LAGER");
  nav.SetPassword("lager");
  return nav;
}

TEST(Wire, SessionInitAsPostedAndTheChallengeAnswered) {
  TCaptureServer server(
      {HttpAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"NAV\"\r\n", ""),
       HttpAnswer("200 OK", "", kSessionAnswer)});
  TDynamicsNAV nav = Client(server);
  EXPECT_EQ(nav.SessionInit(), "{NEU}");
  ASSERT_EQ(server.Requests().size(), 2u);
  for (const std::string& request : server.Requests()) {
    EXPECT_EQ(request.rfind("POST /WS/CRONUS%20AG/Codeunit/Handheld HTTP/1.1\r\n", 0), 0u)
        << request;
    EXPECT_EQ(HeaderLine(request, "Content-Type"), "Content-Type: text/xml; charset=utf-8");
    EXPECT_EQ(HeaderLine(request, "SOAPAction") + "\n" + Body(request),
              Fixture("sessioninit.request"));
  }
  // No credentials until NAV asks; then the ones of the client, as NAV asked for them.
  EXPECT_EQ(HeaderLine(server.Requests()[0], "Authorization"), "");
  EXPECT_EQ(HeaderLine(server.Requests()[1], "Authorization"),
            "Authorization: Basic TEFHRVI6bGFnZXI=");
}

TEST(Wire, CompaniesGoesToTheSystemServiceWithTheExplicitCredentials) {
  const std::string companies =
      R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><Companies_Result xmlns="urn:microsoft-dynamics-schemas/nav/system/"/></s:Body></s:Envelope>)";
  TCaptureServer server(
      {HttpAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"NAV\"\r\n", ""),
       HttpAnswer("200 OK", "", companies)});
  TDynamicsNAV nav = Client(server);
  EXPECT_TRUE(nav.CheckLogin("PRUEFER", "p"));
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].rfind("POST /WS/SystemService HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(HeaderLine(server.Requests()[1], "SOAPAction") + "\n" + Body(server.Requests()[1]),
            Fixture("companies.request"));
  EXPECT_EQ(HeaderLine(server.Requests()[1], "Authorization"), "Authorization: Basic UFJVRUZFUjpw");
}

TEST(Wire, EveryCallHasAConnectionOfItsOwn) {
  // The server closes after each answer; a second call must connect anew and succeed.
  TCaptureServer server(
      {HttpAnswer("200 OK", "", kSessionAnswer), HttpAnswer("200 OK", "", kSessionAnswer)});
  TDynamicsNAV nav = Client(server);
  EXPECT_EQ(nav.SessionInit(), "{NEU}");
  EXPECT_EQ(nav.SessionInit(), "{NEU}");
  EXPECT_EQ(server.Requests().size(), 2u);
}

} // namespace
} // namespace quillet::nav
