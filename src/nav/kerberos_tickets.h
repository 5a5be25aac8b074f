#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quillet::nav {

// Kerberos tickets of the users who logged in with their password: per user (principal and
// password) one MEMORY: credential cache of this process, holding the ticket-granting ticket and
// the service tickets for NAV. Nothing is written to disk and KRB5CCNAME stays untouched: the
// caches are found by name through the calls' own GSS-API credential. A ticket is fetched again
// from the KDC shortly before it runs out; a cache is dropped at logout, when a login ends without
// one, and, at the latest, at the first use of the store after its tickets ran out. Safe for
// concurrent calls; the calls of one user take turns.
class TKerberosTickets {
public:
  // A ticket with less than this left is fetched again before a call.
  static constexpr std::chrono::seconds kRenewBefore{15};
  // Kerberos's default tolerance between clocks: a KDC further off than this is reported.
  static constexpr std::chrono::seconds kMaxClockSkew{300};

  // aRealm: the realm of user names that name none (may be empty); aKDC: "host[:port]" of the
  // realm's KDC, empty for the system's krb5.conf or DNS.
  TKerberosTickets(std::string aRealm, std::string aKDC);
  ~TKerberosTickets();
  TKerberosTickets(const TKerberosTickets&) = delete;
  TKerberosTickets& operator=(const TKerberosTickets&) = delete;

  const std::string& Realm() const { return fRealm; }

  // Runs aUse with the name of the cache ("MEMORY:...") that holds valid tickets of aPrincipal
  // for aService, going to the KDC only when it has none or they run out. Throws
  // TKerberosError, or THttpError 401 when the KDC refuses the password.
  void WithCache(const std::string& aPrincipal, const std::string& aPassword,
                 const std::string& aService,
                 const std::function<void(const std::string& aCacheName)>& aUse);

  // Drops the tickets of aPrincipal with aPassword (logout).
  void Forget(const std::string& aPrincipal, const std::string& aPassword);

  // Users whose tickets are held now (for tests).
  std::size_t Count() const;
  // KDC exchanges so far (AS and TGS; for tests and measurements).
  std::size_t KdcExchanges() const;

private:
  struct TEntry;
  class TProfile;

  // Makes aEntry hold valid tickets for aService (its lock held).
  void Refresh(TEntry& aEntry, const std::string& aPrincipal, const std::string& aPassword,
               const std::string& aService);
  void Sweep();

  const std::string fRealm;
  std::unique_ptr<TProfile> fProfile;
  mutable std::mutex fMutex;
  std::map<std::string, std::shared_ptr<TEntry>> fEntries;
  std::atomic<std::size_t> fKdcExchanges{0};
};

} // namespace quillet::nav
