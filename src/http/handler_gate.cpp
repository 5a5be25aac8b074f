/*
 * Counts the calls inside the gate, so that the handlers can be swapped while none of them runs.
 * Respond and RespondQuickly each hold a pass from before they read a handler until their answer
 * is built. Shut bars new passes and waits for the count to reach zero; OpenFor or OpenEmpty then
 * replaces the handlers and wakes the waiting workers.
 */
#include "http/handler_gate.h"

#include "text/log_line.h"

#include <exception>
#include <iostream>

namespace quillet::http {

THandlerGate::THandlerGate(THandler aHandler, TQuickHandler aQuickHandler,
                           std::string aServerSoftware)
    : fHandler(std::move(aHandler)), fQuickHandler(std::move(aQuickHandler)),
      fServerSoftware(std::move(aServerSoftware)) {}

TAnswer THandlerGate::Respond(TWireRequest&& aWire, std::optional<TRequest>&& aPrepared,
                              const std::string& aRemoteIP, bool aSecure,
                              const TAnswerFrame& aFrame) {
  const TPass pass = Enter();
  try {
    TResponse response;
    switch (aWire.method()) {
    case bhttp::verb::get:
    case bhttp::verb::post:
    case bhttp::verb::head: {
      if (!fHandler) {
        response = ErrorAnswer(503);
        break;
      }
      // When aPrepared is set, aWire has already been moved from and must not be converted a
      // second time.
      TRequest request =
          aPrepared ? std::move(*aPrepared) : ToRequest(std::move(aWire), aRemoteIP, aSecure);
      fHandler(request, response);
      break;
    }
    // PUT, which Beast knows, gets 405 below; a method name it does not know gets 501.
    case bhttp::verb::unknown:
      response = ErrorAnswer(501);
      break;
    default:
      response = ErrorAnswer(405);
      break;
    }
    return WireAnswer(std::move(response), aFrame, fServerSoftware);
  } catch (const std::exception& error) {
    // The client learns only that it failed; the detail may name files or addresses.
    std::cerr << "HTTP server, handler: " << text::LogLineText(error.what()) << std::endl;
  } catch (...) {
    std::cerr << "HTTP server, handler: an error that is no exception" << std::endl;
  }
  return WireAnswer(ErrorAnswer(500), aFrame, fServerSoftware);
}

std::optional<TAnswer> THandlerGate::RespondQuickly(TWireRequest& aWire,
                                                    std::optional<TRequest>& aPrepared,
                                                    const std::string& aRemoteIP, bool aSecure,
                                                    const TAnswerFrame& aFrame) {
  if (aWire.method() != bhttp::verb::get && aWire.method() != bhttp::verb::head)
    return std::nullopt;
  // While the server changes hands the request waits on a worker, never on this thread.
  const TPass pass = TryEnter();
  // The pass is tested first: without one, OpenFor may be writing fQuickHandler at this moment.
  if (!pass || !fQuickHandler)
    return std::nullopt;
  try {
    aPrepared.emplace(ToRequest(std::move(aWire), aRemoteIP, aSecure));
    TResponse response;
    if (!fQuickHandler(*aPrepared, response))
      return std::nullopt;
    return WireAnswer(std::move(response), aFrame, fServerSoftware);
  } catch (const std::exception& error) {
    std::cerr << "HTTP server, handler: " << text::LogLineText(error.what()) << std::endl;
  }
  return WireAnswer(ErrorAnswer(500), aFrame, fServerSoftware);
}

void THandlerGate::Shut() {
  std::unique_lock lock(fMutex);
  // Set before waiting, so the count can only fall from here; the wait frees fMutex for Leave.
  fShut = true;
  fChanged.wait(lock, [this] { return fInside == 0; });
}

void THandlerGate::OpenFor(const THandlerGate& aNext) {
  // Written without fMutex: nobody is inside, and the lock taken in Open makes the new values
  // visible to those who enter next.
  fHandler = aNext.fHandler;
  fQuickHandler = aNext.fQuickHandler;
  fServerSoftware = aNext.fServerSoftware;
  Open();
}

void THandlerGate::OpenEmpty() {
  fHandler = nullptr;
  fQuickHandler = nullptr;
  Open();
}

bool THandlerGate::IsShut() {
  std::lock_guard lock(fMutex);
  return fShut;
}

THandlerGate::TPass THandlerGate::Enter() {
  std::unique_lock lock(fMutex);
  fChanged.wait(lock, [this] { return !fShut; });
  // Counted under the same lock as the check, so Shut cannot find zero between the two.
  ++fInside;
  return TPass(this);
}

THandlerGate::TPass THandlerGate::TryEnter() {
  std::lock_guard lock(fMutex);
  if (fShut)
    return TPass(nullptr);
  ++fInside;
  return TPass(this);
}

void THandlerGate::Leave() {
  std::lock_guard lock(fMutex);
  // With two inside, the first to leave brings the count to 1 and wakes nobody; the second wakes
  // Shut.
  if (--fInside == 0)
    fChanged.notify_all();
}

void THandlerGate::Open() {
  std::lock_guard lock(fMutex);
  fShut = false;
  fChanged.notify_all();
}

} // namespace quillet::http
