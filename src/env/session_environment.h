#pragma once

#include "env/environment.h"
#include "env/session.h"

#include <filesystem>
#include <memory>

namespace quillet::env {

// An environment that gives every request a session: the one named by the request's cookie
// "session", or a new one. The sessions live in a store of the subclass's kind and in the
// session file "Sessions-<Code>.ini" in the temporary folder.
class TSessionEnvironment : public TEnvironment {
public:
  explicit TSessionEnvironment(std::unique_ptr<TSessions> aSessions);
  ~TSessionEnvironment() override;

  // Loads / writes the session file.
  void Load() override;
  void Save() override;
  // Finds or creates the session, runs CommandGet, and sends the session's ID back in the
  // cookie "session" (path "/<Code>/", HttpOnly; the code percent-encoded as a browser sends it
  // unless the request named it with its bytes as they are).
  void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

  // Sweeps old sessions, then adds a new one (a fresh GUID, created now) and saves the store.
  std::shared_ptr<TSession> CreateSession();

  TSessions& Sessions() const { return *fSessions; }
  std::filesystem::path SessionFileName() const;

protected:
  // The request step of the subclass, given the request's session.
  virtual void CommandGet(const std::shared_ptr<TSession>& aSession, TEnvironmentRequest& aRequest,
                          http::TResponse& aResponseInfo) = 0;

private:
  std::unique_ptr<TSessions> fSessions;
};

} // namespace quillet::env
