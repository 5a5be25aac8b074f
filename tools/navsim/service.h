#pragma once

#include "auth.h"
#include "engine.h"
#include "http/request.h"
#include "http/response.h"
#include "listener.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace quillet::navsim {

// Failures the simulator produces on demand instead of answering.
enum class TFaultMode { None, Http500, SoapFault, Unauthorized, NotXml, Drop, DropAnswer };

struct TServiceOptions {
  std::string BasePath = "/DynamicsNAV/WS/";
  std::chrono::milliseconds Latency{0};
  TFaultMode Fault = TFaultMode::None;
  std::string FaultOperation; // empty: every operation
  std::string FaultText = "Simulierter Fehler im NAV-Server.";
  int FaultCount = -1; // calls the fault applies to; negative: all
};

// NAV's SOAP endpoints over HTTP: <base>SystemService and <base><company>/Codeunit/<service>,
// authenticated by a TAuthenticator, NAV-style answers and faults. One log line per call on
// stderr.
class TService {
public:
  TService(TEngine& aEngine, TServiceOptions aOptions, const TAuthenticator& aAuthenticator);
  void Handle(const http::TRequest& aRequest, http::TResponse& aResponse,
              TConnectionState& aConnection);

private:
  struct TCall;
  void Answer(TCall& aCall, const http::TRequest& aRequest, http::TResponse& aResponse,
              TConnectionState& aConnection);
  void Dispatch(TCall& aCall, const http::TRequest& aRequest, http::TResponse& aResponse);
  void Log(const TCall& aCall, int aStatus, std::chrono::steady_clock::duration aTook);

  TEngine& fEngine;
  const TServiceOptions fOptions;
  const TAuthenticator& fAuthenticator;
  std::mutex fLogMutex;
  std::atomic<int> fFaultsGiven{0};
};

} // namespace quillet::navsim
