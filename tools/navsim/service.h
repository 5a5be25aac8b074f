#pragma once

#include "engine.h"
#include "http/request.h"
#include "http/response.h"

#include <chrono>
#include <mutex>
#include <string>

namespace quillet::navsim {

// Failures the simulator produces on demand instead of answering.
enum class TFaultMode { None, Http500, SoapFault, Unauthorized, NotXml, Drop };

struct TServiceOptions {
  std::string BasePath = "/DynamicsNAV/WS/";
  std::chrono::milliseconds Latency{0};
  TFaultMode Fault = TFaultMode::None;
  std::string FaultOperation; // empty: every operation
  std::string FaultText = "Simulierter Fehler im NAV-Server.";
};

// NAV's SOAP endpoints over HTTP: <base>SystemService and <base><company>/Codeunit/<service>,
// HTTP Basic against the scenario's users, NAV-style answers and faults. One log line per
// call on stderr.
class TService {
public:
  TService(TEngine& aEngine, TServiceOptions aOptions);
  void Handle(const http::TRequest& aRequest, http::TResponse& aResponse);

private:
  struct TCall;
  void Answer(TCall& aCall, const http::TRequest& aRequest, http::TResponse& aResponse);
  void Dispatch(TCall& aCall, const http::TRequest& aRequest, http::TResponse& aResponse);
  void Log(const TCall& aCall, int aStatus, std::chrono::steady_clock::duration aTook);

  TEngine& fEngine;
  const TServiceOptions fOptions;
  std::mutex fLogMutex;
};

} // namespace quillet::navsim
