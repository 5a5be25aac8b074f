// A reload hands the running listener on to the server built from the new configuration:
// requests being answered finish with the old handler, requests that arrive meanwhile wait and
// go to the new one, and kept or half-sent connections carry on. With other ports the old
// listener closes instead, answering the requests that waited 503.
#include "server_fixture.h"
#include "support/kept_connection.h"
#include "support/network.h"

#include <chrono>
#include <future>
#include <string>

namespace quillet::http::testing {
namespace {

using namespace std::chrono_literals;
using quillet::test::TKeptConnection;

THandler Named(const std::string& aName) {
  return [aName](TRequest& aRequest, TResponse& aResponse) {
    aResponse.ContentText = aName + " " + aRequest.URI;
  };
}

std::string Get(const std::string& aPath) {
  return "GET " + aPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

TServerOptions KeptOptions(std::uint16_t aPort) {
  TServerOptions options = test::DefaultServerOptions();
  options.Port = aPort;
  options.ServerSoftware = "QuilletTest/1.0";
  options.KeepAlive = true;
  return options;
}

TEST_F(ServerTest, ATakeOverKeepsTheConnectionsAndPassesWaitingRequestsOn) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  StartServer(
      [&entered, released](TRequest& aRequest, TResponse& aResponse) {
        if (aRequest.URI == "/slow") {
          entered.set_value();
          released.wait();
        }
        aResponse.ContentText = "old " + aRequest.URI;
      },
      KeptOptions(0));
  TKeptConnection kept(Port());
  kept.Send(Get("/1"));
  EXPECT_EQ(kept.Read().Body, "old /1");
  TKeptConnection halfSent(Port());
  halfSent.Send("GET /2 HTTP/1.1\r\nHost: x\r\n");
  TKeptConnection slow(Port());
  slow.Send(Get("/slow"));
  entered.get_future().wait();

  // The pause waits for the request being answered, which the old handler finishes.
  std::future<void> paused = std::async(std::launch::async, [this] { fServer->Pause(); });
  EXPECT_EQ(paused.wait_for(300ms), std::future_status::timeout);
  release.set_value();
  paused.get();
  EXPECT_EQ(slow.Read().Body, "old /slow");

  // Paused: a request waits.
  kept.Send(Get("/3"));
  EXPECT_FALSE(kept.Readable(300ms));

  TServer next(KeptOptions(0), fErrors.Log(), Named("new"));
  EXPECT_EQ(next.TakeOver(*fServer), "");
  fServer.reset(); // what is left of the old server: nothing runs in it
  EXPECT_TRUE(next.Active());
  EXPECT_EQ(kept.Read().Body, "new /3");
  halfSent.Send("\r\n");
  EXPECT_EQ(halfSent.Read().Body, "new /2");
  kept.Send(Get("/4"));
  EXPECT_EQ(kept.Read().Body, "new /4");
  TKeptConnection fresh(next.Port());
  fresh.Send(Get("/5"));
  EXPECT_EQ(fresh.Read().Body, "new /5");
}

TEST_F(ServerTest, OtherPortsCloseTheOldListenerAndOpenTheNew) {
  const std::uint16_t oldPort = quillet::test::FreePort();
  fServer = std::make_unique<TServer>(KeptOptions(oldPort), fErrors.Log(), Named("old"));
  fServer->Start();
  TKeptConnection kept(oldPort);
  fServer->Pause();
  kept.Send(Get("/1"));
  // It waits at the paused server (closing it before the request is read would drop it).
  EXPECT_FALSE(kept.Readable(500ms));

  std::uint16_t newPort = quillet::test::FreePort();
  while (newPort == oldPort)
    newPort = quillet::test::FreePort();
  TServer next(KeptOptions(newPort), fErrors.Log(), Named("new"));
  EXPECT_EQ(next.TakeOver(*fServer), "");
  // Its handlers' owner is gone: the waiting request learns that the server is busy.
  EXPECT_EQ(kept.Read().Status, 503);
  EXPECT_FALSE(fServer->Active());
  TKeptConnection fresh(newPort);
  fresh.Send(Get("/2"));
  EXPECT_EQ(fresh.Read().Body, "new /2");
}

// The error log goes with the handlers: once the next server has taken over, a failure is
// reported to its log, whose owner is the one still there.
TEST_F(ServerTest, TheErrorLogChangesHandsWithTheHandlers) {
  const auto failing = [](const std::string& aName) -> THandler {
    return [aName](TRequest&, TResponse&) { throw std::runtime_error(aName + " failed"); };
  };
  StartServer(failing("old"), KeptOptions(0));
  EXPECT_EQ(test::HttpGet(Url("/")).Status, 500);
  fServer->Pause();
  TRecordedLog nextErrors;
  TServer next(KeptOptions(0), nextErrors.Log(), failing("new"));
  EXPECT_EQ(next.TakeOver(*fServer), "");
  fServer.reset();
  EXPECT_EQ(test::HttpGet("http://127.0.0.1:" + std::to_string(next.Port()) + "/").Status, 500);
  EXPECT_EQ(fErrors.Lines(), std::vector<std::string>{"HTTP server, handler: old failed"});
  EXPECT_EQ(nextErrors.Lines(), std::vector<std::string>{"HTTP server, handler: new failed"});
}

} // namespace
} // namespace quillet::http::testing
