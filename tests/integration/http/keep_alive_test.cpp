// Kept connections (KeepAlive): further requests on one connection up to the cap per
// connection, HTTP/1.0 clients that ask for it, and closing as before without the setting.
#include "server_fixture.h"
#include "support/count.h"

#include <chrono>
#include <string>

namespace quillet::http::testing {
namespace {

using quillet::test::Count;

void Answer(TRequest& aRequest, TResponse& aResponse) {
  aResponse.ContentText = "<p>" + aRequest.URI + "</p>";
}

TEST_F(ServerTest, KeptConnectionsCarryRequestsUpToTheCap) {
  TServerOptions options = test::DefaultServerOptions();
  options.KeepAlive = true;
  options.MaxRequestsPerConnection = 3;
  options.KeepAliveTimeout = std::chrono::seconds(1);
  StartServer(Answer, options);
  const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  // Four requests sent at once: three are answered, the third with "close", then the
  // connection ends.
  const std::string answers = quillet::test::RawExchange(Port(), get + get + get + get);
  EXPECT_EQ(Count(answers, "HTTP/1.1 200 OK\r\n"), 3) << answers;
  EXPECT_EQ(Count(answers, "Connection: close\r\n"), 1) << answers;
  EXPECT_EQ(answers.rfind("Connection: close\r\n"), answers.rfind("Connection:")) << answers;

  // HTTP/1.0 keeps only when asked, and is told so; the idle connection ends after its time.
  const std::string old = "GET /b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  const std::string oldAnswers = quillet::test::RawExchange(Port(), old + old);
  EXPECT_EQ(Count(oldAnswers, "HTTP/1.0 200 OK\r\n"), 2) << oldAnswers;
  EXPECT_EQ(Count(oldAnswers, "Connection: keep-alive\r\n"), 2) << oldAnswers;
  const std::string plainOld = quillet::test::RawExchange(Port(), "GET /c HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Count(plainOld, "Connection: close\r\n"), 1) << plainOld;
}

TEST_F(ServerTest, WithoutKeepAliveEveryAnswerCloses) {
  StartServer(Answer);
  const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string answers = quillet::test::RawExchange(Port(), get + get);
  EXPECT_EQ(Count(answers, "HTTP/1.1 200 OK\r\n"), 1) << answers;
  EXPECT_EQ(Count(answers, "Connection: close\r\n"), 1) << answers;
}

} // namespace
} // namespace quillet::http::testing
