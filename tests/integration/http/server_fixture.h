#pragma once

#include "http/server.h"
#include "support/http_client.h"
#include "support/server_options.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::http::testing {

// Starts a TServer in-process on a free loopback port.
class ServerTest : public ::testing::Test {
protected:
  // An error log that keeps its lines (shown on standard error too, for a failing test).
  class TRecordedLog {
  public:
    TErrorLog Log() {
      return [this](std::string_view aLine) {
        std::lock_guard lock(fMutex);
        fLines.emplace_back(aLine);
        std::cerr << aLine << std::endl;
      };
    }
    std::vector<std::string> Lines() {
      std::lock_guard lock(fMutex);
      return fLines;
    }

  private:
    std::mutex fMutex;
    std::vector<std::string> fLines;
  };

  void StartServer(THandler aHandler, TServerOptions aOptions = test::DefaultServerOptions()) {
    aOptions.Port = 0;
    if (aOptions.ServerSoftware.empty())
      aOptions.ServerSoftware = "QuilletTest/1.0";
    fServer = std::make_unique<TServer>(aOptions, fErrors.Log(), std::move(aHandler));
    fServer->Start();
  }

  std::string Url(const std::string& aTarget) const {
    return "http://127.0.0.1:" + std::to_string(fServer->Port()) + aTarget;
  }
  unsigned short Port() const { return fServer->Port(); }

  // Before the server, which writes to it until it has stopped.
  TRecordedLog fErrors;
  // Null until a server is made; a second StartServer destroys the first.
  std::unique_ptr<TServer> fServer;
};

} // namespace quillet::http::testing
