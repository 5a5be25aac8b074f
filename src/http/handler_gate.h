#pragma once

#include "http/server.h"
#include "http/wire_message.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace quillet::http {

// The way from a request read to its handler: lets requests through to the handlers and makes
// the answer, or holds them back while the server changes hands (a reload). The handlers and
// the "Server" header change only while the gate is shut.
class THandlerGate {
public:
  THandlerGate(THandler aHandler, TQuickHandler aQuickHandler, std::string aServerSoftware);
  THandlerGate(const THandlerGate&) = delete;
  THandlerGate& operator=(const THandlerGate&) = delete;

  // Runs on a worker, waiting while the gate is shut: the handler and the making of the
  // message; never throws. aPrepared: the request as RespondQuickly made it from aWire, if it
  // did.
  TAnswer Respond(TWireRequest&& aWire, std::optional<TRequest>&& aPrepared,
                  const std::string& aRemoteIP, bool aSecure, const TAnswerFrame& aFrame);
  // Runs on the I/O thread: the quick handler's answer, when it gives one; never throws. A
  // declined request is left in aPrepared (aWire keeps its method and version) for Respond;
  // while the gate is shut every request is declined.
  std::optional<TAnswer> RespondQuickly(TWireRequest& aWire, std::optional<TRequest>& aPrepared,
                                        const std::string& aRemoteIP, bool aSecure,
                                        const TAnswerFrame& aFrame);

  // Shuts the gate and returns once no handler runs any more.
  void Shut();
  // Opens the shut gate for aNext's handlers and "Server" header.
  void OpenFor(const THandlerGate& aNext);
  // Opens the shut gate without handlers: every request is answered 503.
  void OpenEmpty();
  bool IsShut();

private:
  // Leaves the gate when it goes; an empty pass was not let through.
  class TPass {
  public:
    explicit TPass(THandlerGate* aGate) : fGate(aGate) {}
    ~TPass() {
      if (fGate)
        fGate->Leave();
    }
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;
    explicit operator bool() const { return fGate != nullptr; }

  private:
    THandlerGate* fGate;
  };

  // Waits while the gate is shut.
  TPass Enter();
  // An empty pass while the gate is shut.
  TPass TryEnter();
  void Leave();
  void Open();

  THandler fHandler; // empty: every request is answered 503
  TQuickHandler fQuickHandler;
  std::string fServerSoftware;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::size_t fInside = 0;
  bool fShut = false;
};

} // namespace quillet::http
