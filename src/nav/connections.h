#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using CURL = void;

namespace quillet::nav {

// How NAV wants the credentials, remembered per endpoint so that later calls send them with the
// first request instead of probing.
enum class TAuthScheme {
  asUnknown,       // not asked yet
  asNone,          // NAV asks for no credentials
  asBasic,         // HTTP Basic
  asDigest,        // HTTP Digest
  asNtlm,          // NTLM offered on its own (also beside Negotiate)
  asNegotiateNtlm, // Negotiate alone: NTLM messages inside Negotiate
  asKerberos,      // Negotiate with a Kerberos ticket of the entered user (SPNEGO)
};
using enum TAuthScheme;

// One libcurl easy handle with the connection it keeps open.
struct TNavConnection {
  struct TCurlDeleter {
    void operator()(CURL* aHandle) const;
  };
  std::unique_ptr<CURL, TCurlDeleter> Handle;
  // The connection passed the handshake of a connection-based scheme (NTLM authenticates a
  // connection, not a request).
  bool Authenticated = false;
  std::chrono::steady_clock::time_point LastUsed;
  std::string Key;
};

// The connections to NAV that calls share: a pool of idle connections by endpoint (scheme, host,
// port) and credentials, and the authentication scheme each endpoint asked for. A connection
// authenticated as one user is only ever handed out again for the same user and password. The
// pool holds at most kMaxIdle idle connections, whoever's they are: terminals that share one NAV
// user keep as many connections as they use at once, rather than opening one for most calls.
// When the pool is full, the connection idle the longest makes room. Idle connections are
// closed after IdleTime by a background sweep. With keep-alive
// off, every call gets a connection of its own that is closed when the call ends.
// Safe for concurrent calls.
class TNavConnections {
public:
  static constexpr std::chrono::seconds kDefaultIdleTime{50};
  static constexpr std::size_t kMaxIdle = 64;

  explicit TNavConnections(bool aKeepAlive, std::chrono::milliseconds aIdleTime = kDefaultIdleTime);
  ~TNavConnections();
  TNavConnections(const TNavConnections&) = delete;
  TNavConnections& operator=(const TNavConnections&) = delete;

  bool KeepAlive() const { return fKeepAlive; }
  std::chrono::milliseconds IdleTime() const { return fIdleTime; }

  // An idle connection for this endpoint and these credentials, or a new one.
  std::unique_ptr<TNavConnection> Acquire(const std::string& aOrigin, const std::string& aUsername,
                                          const std::string& aPassword);
  // Gives a connection back after a call that went well; with keep-alive off it is closed.
  void Release(std::unique_ptr<TNavConnection> aConnection);

  TAuthScheme Scheme(const std::string& aOrigin) const;
  void RememberScheme(const std::string& aOrigin, TAuthScheme aScheme);

  // Idle connections now held (for tests and measurements).
  std::size_t IdleCount() const;

private:
  void SweepLoop();

  const bool fKeepAlive;
  const std::chrono::milliseconds fIdleTime;
  mutable std::mutex fMutex;
  std::condition_variable fWake;
  bool fStopping = false;
  // The idle connections by key, each list in the order they were given back: the most recently
  // used last, the one idle the longest first.
  std::map<std::string, std::vector<std::unique_ptr<TNavConnection>>, std::less<>> fIdle;
  std::size_t fIdleCount = 0;
  std::map<std::string, TAuthScheme> fSchemes;
  std::thread fSweeper;
};

// SHA-256 of a password: what keys by credentials hold instead of the password itself.
std::string PasswordDigest(const std::string& aPassword);

// "scheme://host:port" of a URL, lower case; the URL itself when it has no "://".
std::string OriginOf(const std::string& aURL);

} // namespace quillet::nav
