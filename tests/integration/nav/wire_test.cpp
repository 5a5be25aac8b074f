// What the transport puts on the wire, seen by a plain socket server: method, path, headers,
// the envelope, the probe for the authentication scheme and the answer to it, and later calls
// that send the remembered scheme's credentials at once.
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "support/raw_http_server.h"

#include <strings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::nav {
namespace {

// Answers connections one after another with the next of the given raw answers, recording
// every request it read; once the answers are used up it closes connections unanswered.
class TCaptureServer {
public:
  explicit TCaptureServer(std::vector<std::string> aAnswers) : fAnswers(std::move(aAnswers)) {}

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(fServer.Port()) + "/WS/"; }
  // Requests in order; complete once the calls returned.
  std::vector<std::string> Requests() const { return fServer.Requests(); }

private:
  std::string Next() { return fNext < fAnswers.size() ? fAnswers[fNext++] : std::string(); }

  std::vector<std::string> fAnswers;
  std::size_t fNext = 0; // used by the server's thread only
  quillet::test::RawHttpServer fServer{[this](const std::string&) { return Next(); }};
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
  }
  // First a probe without credentials or body asks NAV for its scheme; then the call goes out
  // with the client's credentials, as NAV asked for them.
  EXPECT_EQ(HeaderLine(server.Requests()[0], "Authorization"), "");
  EXPECT_EQ(Body(server.Requests()[0]), "");
  EXPECT_EQ(HeaderLine(server.Requests()[1], "SOAPAction") + "\n" + Body(server.Requests()[1]),
            Fixture("sessioninit.request"));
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

TEST(Wire, LaterCallsSendTheRememberedSchemesCredentialsAtOnce) {
  // With kept connections on and off: the server closes after each answer, so every call
  // connects anew; only the first call probes.
  for (bool keepAlive : {false, true}) {
    TCaptureServer server(
        {HttpAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"NAV\"\r\n", ""),
         HttpAnswer("200 OK", "", kSessionAnswer), HttpAnswer("200 OK", "", kSessionAnswer)});
    TDynamicsNAV nav = Client(server);
    nav.SetConnections(std::make_shared<TNavConnections>(keepAlive));
    EXPECT_EQ(nav.SessionInit(), "{NEU}");
    EXPECT_EQ(nav.SessionInit(), "{NEU}");
    ASSERT_EQ(server.Requests().size(), 3u) << keepAlive;
    EXPECT_EQ(HeaderLine(server.Requests()[2], "Authorization"),
              "Authorization: Basic TEFHRVI6bGFnZXI=");
    EXPECT_EQ(Body(server.Requests()[2]), Body(server.Requests()[1]));
  }
}

// An answer that is no answer of NAV's (a redirect, which is not followed, an error status, a
// web page in NAV's place) tells the log which address was called and what came back, on one
// line.
TEST(Wire, AnswersNotFromNavNameTheAddressInTheLog) {
  const struct {
    const char* Name;
    std::string Answer;
    const char* Message; // part of what()
    const char* Detail;  // part of Detail() besides the address
  } cases[] = {
      {"redirect",
       "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://nav.example:7047/WS/\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n",
       "Weiterleitung", "leitet weiter nach https://nav.example:7047/WS/"},
      {"not found", HttpAnswer("404 Not Found", "", ""), "nicht gefunden", ""},
      {"a web page", HttpAnswer("200 OK", "", "<html>\r\n<title>Proxy-Anmeldung</title></html>"),
       "kein SOAP-Umschlag", "<html>  <title>Proxy-Anmeldung</title>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCaptureServer server(
        {HttpAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"NAV\"\r\n", ""),
         c.Answer});
    TDynamicsNAV nav = Client(server);
    try {
      nav.SessionInit();
      ADD_FAILURE() << "no error";
    } catch (const TNavError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << error.what();
      EXPECT_NE(error.Detail().find(server.URL() + "CRONUS%20AG/Codeunit/Handheld"),
                std::string::npos)
          << error.Detail();
      EXPECT_NE(error.Detail().find(c.Detail), std::string::npos) << error.Detail();
    }
    EXPECT_EQ(server.Requests().size(), 2u);
  }
}

} // namespace
} // namespace quillet::nav
