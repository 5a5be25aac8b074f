#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillet::app {

// Unguessable tokens that each stand for one session for one use within a short lifetime: a URL
// that must name a session (the jump to another environment with the login, the redirect after a
// login) carries one of these instead of the session's identifier, which is a bearer token for
// as long as the session lives. At most aMaxTokens are kept; beyond that the oldest go first.
// Thread-safe.
class TOneTimeTokens {
public:
  explicit TOneTimeTokens(std::chrono::steady_clock::duration aLifetime,
                          std::size_t aMaxTokens = 4096);

  std::chrono::steady_clock::duration Lifetime() const { return fLifetime; }

  // A new token (32 hex digits from the system's random source) for the session aSessionID.
  std::string Issue(std::string aSessionID);
  // The session the token stands for; nothing when the token is unknown, used or expired. A
  // token is used up by its first redemption.
  std::optional<std::string> Redeem(std::string_view aToken);

private:
  struct TEntry {
    std::string SessionID;
    std::chrono::steady_clock::time_point Expires;
  };
  // Forgets expired tokens, and the oldest beyond the limit; with fLock held.
  void PruneLocked(std::chrono::steady_clock::time_point aNow);

  const std::chrono::steady_clock::duration fLifetime;
  const std::size_t fMaxTokens;
  std::mutex fLock;
  std::unordered_map<std::string, TEntry> fTokens;
  std::deque<std::string> fOrder; // tokens in the order they were issued (used ones included)
};

} // namespace quillet::app
