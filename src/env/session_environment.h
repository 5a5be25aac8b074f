#pragma once

#include "env/environment.h"
#include "env/redis_session_store.h"
#include "env/sent_marks.h"
#include "env/server_events.h"
#include "env/session.h"
#include "env/session_saver.h"

#include <atomic>
#include <filesystem>
#include <functional>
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
  // The answer to a request while another one of its terminal is still running.
  static constexpr const char* kStillBusy = "Die vorige Eingabe dieses Geräts wird noch "
                                            "bearbeitet. Bitte warten und dann erneut senden.";

  // How often, at most, creating a session sweeps the sessions older than a day.
  static constexpr std::chrono::minutes SweepInterval{1};

  // aEvents: where a failed background save is reported; it outlives the environment.
  TSessionEnvironment(std::unique_ptr<TSessions> aSessions, IServerEvents& aEvents);
  ~TSessionEnvironment() override;

  // Loads the session file. A file that exists but cannot be read puts the environment out of
  // service (Unavailable) and raises TEnvironmentUnavailable; the file is then never written.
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

  // Keeps the sessions in the shared store instead of the session file (several servers side by
  // side): every request takes its terminal's lock there, reads the session's record and writes
  // it back when it is done. aLockLifetime is how long a lock outlives a server that died
  // holding it. Called before Load.
  void UseSharedStore(std::shared_ptr<TRedisSessionStore> aStore,
                      std::chrono::milliseconds aLockLifetime);
  TRedisSessionStore* SharedStore() const { return fShared.get(); }
  // With the shared store: the page token whose form another request of the terminal sent to NAV
  // without its answer being stored (that server died); empty otherwise.
  static std::string SentMark(const TEnvironmentRequest& aRequest);
  // Notes that the form with aToken of aSession goes to NAV now. With the shared store it raises
  // TSessionStoreUnavailable when the note cannot be made; with session files a failure is
  // reported (event) and the step goes on.
  void MarkSent(const TEnvironmentRequest& aRequest, const TSession& aSession,
                const std::string& aToken);
  // With session files: the answer to aSession's form noted by MarkSent is in memory.
  void SentAnswered(const TSession& aSession);
  // With session files: whether a form of aSession went to NAV in a run that ended before the
  // session file learnt of its answer (the server was killed), until TakeSentInLastRun.
  bool SentInLastRun(const TSession& aSession) const;
  // SentInLastRun, once: true only for the first caller.
  bool TakeSentInLastRun(const TSession& aSession);
  enum TSharedChange : std::uint8_t { scDone, scBusy, scGone };
  // With the shared store: runs aChange on the stored session aID under its terminal's lock and
  // stores the result (a change from outside the terminal's requests, like the administrator's
  // logout). scBusy when a request of the terminal held the lock for aWait, scGone when the store
  // holds no such session. Raises TSessionStoreUnavailable.
  TSharedChange ChangeShared(const std::string& aID, std::chrono::milliseconds aWait,
                             const std::function<void(TSession&)>& aChange);
  // With the shared store: the session aID as stored now (not locked; for reading); null when
  // the store holds none.
  std::shared_ptr<TSession> SharedSession(const std::string& aID) const;
  // With the shared store: every session stored for this environment, read now.
  std::vector<std::shared_ptr<TSession>> SharedSessions() const;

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
  void ExecuteShared(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo);
  // A page with aMessage and status aStatus; no session is touched and no cookie set.
  void RespondError(const TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo,
                    int aStatus, std::string_view aMessage);
  void ReportStoreFailure(const char* aWhat, const std::exception& aError) const;
  void SetCookie(const TSession& aSession, const TEnvironmentRequest& aRequest,
                 http::TResponse& aResponseInfo) const;

  IServerEvents& fEvents;
  std::unique_ptr<TSessions> fSessions;
  std::shared_ptr<TRedisSessionStore> fShared;
  std::chrono::milliseconds fLockLifetime{0};
  std::string fUnavailable;                // set at start only, read-only while requests run
  std::atomic<std::int64_t> fLastSweep{0}; // steady-clock ticks; 0: never
  std::unique_ptr<TSentMarks> fSentMarks;  // with session files, from Load on
  std::atomic<bool> fMarkFailing{false};   // the last mark could not be written
  std::unique_ptr<TSessionSaver> fSaver;
};

} // namespace quillet::env
