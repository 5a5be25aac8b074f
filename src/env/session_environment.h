#pragma once

#include "env/environment.h"
#include "env/server_events.h"
#include "env/session.h"
#include "env/session_saver.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace quillet::env {

// An environment that gives every request a session: the one named by the request's cookie
// "session", or a new one. The sessions live in a store of the subclass's kind and in the
// session file "Sessions-<Code>.ini" in the temporary folder. A request's changes to its session
// reach the file through a background save within about a second; the whole store is written at
// stop.
class TSessionEnvironment : public TEnvironment {
public:
  // How often, at most, creating a session sweeps the sessions older than a day.
  static constexpr std::chrono::minutes SweepInterval{1};

  // aEvents: where a failed background save is reported; it outlives the environment.
  TSessionEnvironment(std::unique_ptr<TSessions> aSessions, IServerEvents& aEvents);
  ~TSessionEnvironment() override;

  // Loads the session file. A file that exists but cannot be read puts the environment out of
  // service (Unavailable) and raises EEnvironmentUnavailable; the file is then never written.
  void Load() override;
  // Writes the session file now (at stop).
  void Save() override;
  // Finds or creates the session, runs CommandGet, and sends the session's ID back in the
  // cookie "session" (path "/<Code>/", HttpOnly; the code percent-encoded as a browser sends it
  // unless the request named it with its bytes as they are). A session the step changed is
  // saved in the background; a new session that holds nothing costs no save.
  void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

  // Sweeps old sessions (at most once per SweepInterval), makes room under the cap, then adds a
  // new session (a fresh GUID, created now), held in use by the caller.
  TSessions::TUse CreateSession();
  // Asks for a background save of the session file.
  void RequestSave();
  // Takes note of a session changed outside its own request's step (a logout by the
  // administrator): the store finds it by its ID, and the file learns of it soon. A request's
  // own changes are noted by ExecuteRequest.
  void SessionChanged(const TSession& aSession);

  TSessions& Sessions() const { return *fSessions; }
  std::filesystem::path SessionFileName() const;
  // Why the environment is out of service; empty while it serves.
  const std::string& Unavailable() const { return fUnavailable; }
  // True while the session store serves and its last save succeeded: a cheap check for
  // health reports.
  bool SessionStoreUsable() const;

protected:
  IServerEvents& Events() const { return fEvents; }

  // The request step of the subclass, given the request's session.
  virtual void CommandGet(const std::shared_ptr<TSession>& aSession, TEnvironmentRequest& aRequest,
                          http::TResponse& aResponseInfo) = 0;

private:
  IServerEvents& fEvents;
  std::unique_ptr<TSessions> fSessions;
  std::string fUnavailable;                // set at start only, read-only while requests run
  std::atomic<std::int64_t> fLastSweep{0}; // steady-clock ticks; 0: never
  std::unique_ptr<TSessionSaver> fSaver;
};

} // namespace quillet::env
