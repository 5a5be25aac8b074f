#pragma once

#include "http/server.h"
#include "support/http_client.h"
#include "support/server_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillet::http::testing {

// Starts a TServer in-process on a free loopback port.
class ServerTest : public ::testing::Test {
protected:
  void StartServer(THandler aHandler, TServerOptions aOptions = test::DefaultServerOptions()) {
    aOptions.Port = 0;
    if (aOptions.ServerSoftware.empty())
      aOptions.ServerSoftware = "QuilletTest/1.0";
    fServer = std::make_unique<TServer>(aOptions, std::move(aHandler));
    fServer->Start();
  }

  std::string Url(const std::string& aTarget) const {
    return "http://127.0.0.1:" + std::to_string(fServer->Port()) + aTarget;
  }
  unsigned short Port() const { return fServer->Port(); }

  std::unique_ptr<TServer> fServer;
};

} // namespace quillet::http::testing
