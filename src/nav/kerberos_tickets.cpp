#include "nav/kerberos_tickets.h"

#include "nav/connections.h"
#include "nav/errors.h"

#include <krb5/krb5.h>
#include <profile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace quillet::nav {

namespace {

// The text of a Kerberos error code, for the log.
std::string ErrorText(krb5_context aContext, krb5_error_code aCode) {
  const char* text = krb5_get_error_message(aContext, aCode);
  std::string result = text ? text : "error " + std::to_string(aCode);
  krb5_free_error_message(aContext, text);
  return result;
}

// What the terminal user is told when the KDC did not give a ticket; the detail goes to the log.
[[noreturn]] void Fail(krb5_context aContext, krb5_error_code aCode, const std::string& aPrincipal,
                       const std::string& aService) {
  const std::string detail =
      "(Kerberos, " + aPrincipal + " for " + aService + ": " + ErrorText(aContext, aCode) + ")";
  switch (aCode) {
  case KRB5KDC_ERR_PREAUTH_FAILED:
  case KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN:
  case KRB5KRB_AP_ERR_BAD_INTEGRITY:
  case KRB5KDC_ERR_CLIENT_REVOKED:
    // As NAV's own 401: the credentials are refused.
    throw THttpError(401, "Anmeldedaten fehlerhaft.", detail);
  case KRB5_KDC_UNREACH:
  case KRB5_REALM_CANT_RESOLVE:
  case KRB5_REALM_UNKNOWN:
    throw TKerberosError("Der Anmeldeserver ist nicht erreichbar. Bitte später erneut versuchen "
                         "oder den Administrator verständigen (KerberosKDC, KerberosRealm).",
                         detail);
  case KRB5KRB_AP_ERR_SKEW:
    throw TKerberosError("Die Uhr dieses Servers weicht von der des Anmeldeservers ab (mehr als "
                         "5 Minuten). Der Administrator muss die Uhrzeit abgleichen.",
                         detail);
  case KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN:
    throw TKerberosError(
        "Der NAV-Dienst ist beim Anmeldeserver nicht registriert (Dienstprinzipal " + aService +
            "). Der Administrator muss ihn registrieren oder NAVServicePrincipal "
            "einstellen.",
        detail);
  case KRB5KDC_ERR_KEY_EXP:
    throw TKerberosError("Das Kennwort ist abgelaufen. Bitte an einem Windows-Rechner ein neues "
                         "Kennwort setzen.",
                         detail);
  default:
    throw TKerberosError("Die Kerberos-Anmeldung ist fehlgeschlagen.", detail);
  }
}

// One krb5 context for one exchange with the KDC (a context must not be shared by threads).
class TContext {
public:
  explicit TContext(const std::string& aProfilePath) {
    profile_t profile = nullptr;
    long code = profile_init_path(aProfilePath.c_str(), &profile);
    if (code != 0)
      throw TKerberosError("Die Kerberos-Einstellungen lassen sich nicht lesen.",
                           "(" + aProfilePath + ": " + std::to_string(code) + ")");
    krb5_error_code made = krb5_init_context_profile(profile, 0, &fContext);
    profile_release(profile);
    if (made != 0)
      throw TKerberosError("Kerberos lässt sich nicht einrichten.",
                           "(krb5 error " + std::to_string(made) + ")");
  }
  ~TContext() { krb5_free_context(fContext); }
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;
  krb5_context Get() const { return fContext; }

private:
  krb5_context fContext = nullptr;
};

void DestroyCache(const std::string& aProfilePath, const std::string& aName) {
  if (aName.empty())
    return;
  TContext context(aProfilePath);
  krb5_ccache cache = nullptr;
  if (krb5_cc_resolve(context.Get(), aName.c_str(), &cache) == 0)
    krb5_cc_destroy(context.Get(), cache);
}

std::time_t Now() {
  return std::time(nullptr);
}

} // namespace

// Our settings in an in-memory file ahead of the system's krb5.conf: the realm's KDC when one is
// set, no reverse DNS for service hosts, and a clock that differs from the KDC's is reported
// instead of being adjusted silently (NAV checks our authenticators against its own clock).
class TKerberosTickets::TProfile {
public:
  TProfile(const std::string& aRealm, const std::string& aKDC) {
    std::string text = "[libdefaults]\n"
                       "  kdc_timesync = false\n"
                       "  rdns = false\n"
                       "  dns_canonicalize_hostname = false\n";
    if (!aRealm.empty())
      text += "  default_realm = " + aRealm + "\n";
    if (!aRealm.empty() && !aKDC.empty())
      text += "[realms]\n  " + aRealm + " = {\n    kdc = " + aKDC + "\n  }\n";
    fFile = memfd_create("quillet-krb5.conf", MFD_CLOEXEC);
    if (fFile < 0 || write(fFile, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("cannot hold the Kerberos settings in memory");
    const char* system = std::getenv("KRB5_CONFIG");
    fPath = "/proc/self/fd/" + std::to_string(fFile) + ":" +
            (system && *system ? system : "/etc/krb5.conf");
  }
  ~TProfile() {
    if (fFile >= 0)
      close(fFile);
  }
  TProfile(const TProfile&) = delete;
  TProfile& operator=(const TProfile&) = delete;
  const std::string& Path() const { return fPath; }

private:
  int fFile = -1;
  std::string fPath;
};

struct TKerberosTickets::TEntry {
  std::mutex Mutex;
  bool Removed = false;      // dropped from the store: a caller that waited looks again
  std::string CacheName;     // "MEMORY:..."; empty: no tickets yet
  std::time_t TicketEnd = 0; // of the ticket-granting ticket
  std::map<std::string, std::time_t> ServiceEnds;
  std::atomic<std::time_t> Expires{0}; // the earliest end of its tickets, for the sweep
};

TKerberosTickets::TKerberosTickets(std::string aRealm, std::string aKDC)
    : fRealm(std::move(aRealm)), fProfile(std::make_unique<TProfile>(fRealm, aKDC)) {}

TKerberosTickets::~TKerberosTickets() {
  for (auto& [key, entry] : fEntries) {
    try {
      DestroyCache(fProfile->Path(), entry->CacheName);
    } catch (const std::exception&) {
      // The process's memory goes with it; nothing else holds the tickets.
    }
  }
}

void TKerberosTickets::WithCache(const std::string& aPrincipal, const std::string& aPassword,
                                 const std::string& aService,
                                 const std::function<void(const std::string&)>& aUse) {
  const std::string key = aPrincipal + '\n' + PasswordDigest(aPassword);
  for (;;) {
    std::shared_ptr<TEntry> entry;
    {
      std::lock_guard lock(fMutex);
      Sweep();
      auto& slot = fEntries[key];
      if (!slot)
        slot = std::make_shared<TEntry>();
      entry = slot;
    }
    std::lock_guard use(entry->Mutex);
    if (entry->Removed)
      continue;
    try {
      Refresh(*entry, aPrincipal, aPassword, aService);
    } catch (...) {
      // A user without tickets is not kept: failed logins must not fill the store.
      if (entry->CacheName.empty()) {
        entry->Removed = true;
        std::lock_guard lock(fMutex);
        auto found = fEntries.find(key);
        if (found != fEntries.end() && found->second == entry)
          fEntries.erase(found);
      }
      throw;
    }
    aUse(entry->CacheName);
    return;
  }
}

void TKerberosTickets::Refresh(TEntry& aEntry, const std::string& aPrincipal,
                               const std::string& aPassword, const std::string& aService) {
  TEntry* entry = &aEntry;
  {
    const std::time_t renewAt = Now() + kRenewBefore.count();
    auto service = entry->ServiceEnds.find(aService);
    bool stale = entry->CacheName.empty() || entry->TicketEnd <= renewAt ||
                 (service != entry->ServiceEnds.end() && service->second <= renewAt);
    TContext context(fProfile->Path());
    krb5_context ctx = context.Get();
    if (stale) {
      // A fresh cache with a new ticket-granting ticket; the old one goes with its tickets.
      krb5_principal client = nullptr;
      krb5_error_code code = krb5_parse_name_flags(ctx, aPrincipal.c_str(),
                                                   KRB5_PRINCIPAL_PARSE_REQUIRE_REALM, &client);
      if (code != 0)
        Fail(ctx, code, aPrincipal, aService);
      krb5_get_init_creds_opt* options = nullptr;
      krb5_ccache cache = nullptr;
      code = krb5_get_init_creds_opt_alloc(ctx, &options);
      if (code == 0)
        code = krb5_cc_new_unique(ctx, "MEMORY", nullptr, &cache);
      if (code == 0)
        code = krb5_get_init_creds_opt_set_out_ccache(ctx, options, cache);
      krb5_creds creds{};
      if (code == 0) {
        ++fKdcExchanges;
        code = krb5_get_init_creds_password(ctx, &creds, client, aPassword.c_str(), nullptr,
                                            nullptr, 0, nullptr, options);
      }
      // The library lets the KDC's clock differ at this step (it learns the KDC's time from its
      // first answer), but NAV will not: it compares our authenticators with its own clock,
      // which a domain keeps with the KDC's.
      if (code == 0 && std::abs(static_cast<long long>(creds.times.authtime) -
                                static_cast<long long>(Now())) > kMaxClockSkew.count()) {
        krb5_free_cred_contents(ctx, &creds);
        code = KRB5KRB_AP_ERR_SKEW;
      }
      std::string name;
      if (code == 0) {
        name = std::string("MEMORY:") + krb5_cc_get_name(ctx, cache);
        entry->TicketEnd = creds.times.endtime;
        krb5_free_cred_contents(ctx, &creds);
        krb5_cc_close(ctx, cache);
      } else if (cache) {
        krb5_cc_destroy(ctx, cache);
      }
      if (options)
        krb5_get_init_creds_opt_free(ctx, options);
      krb5_free_principal(ctx, client);
      if (code != 0)
        Fail(ctx, code, aPrincipal, aService);
      DestroyCache(fProfile->Path(), entry->CacheName);
      entry->CacheName = std::move(name);
      entry->ServiceEnds.clear();
      service = entry->ServiceEnds.end();
    }
    if (service == entry->ServiceEnds.end()) {
      krb5_ccache cache = nullptr;
      krb5_creds wanted{};
      krb5_creds* got = nullptr;
      krb5_error_code code = krb5_cc_resolve(ctx, entry->CacheName.c_str(), &cache);
      if (code == 0)
        code = krb5_cc_get_principal(ctx, cache, &wanted.client);
      if (code == 0)
        code = krb5_parse_name_flags(ctx, aService.c_str(), KRB5_PRINCIPAL_PARSE_REQUIRE_REALM,
                                     &wanted.server);
      if (code == 0) {
        ++fKdcExchanges;
        code = krb5_get_credentials(ctx, 0, cache, &wanted, &got);
      }
      if (code == 0) {
        entry->ServiceEnds[aService] = got->times.endtime;
        krb5_free_creds(ctx, got);
      }
      krb5_free_cred_contents(ctx, &wanted);
      if (cache)
        krb5_cc_close(ctx, cache);
      if (code != 0)
        Fail(ctx, code, aPrincipal, aService);
    }
    std::time_t expires = entry->TicketEnd;
    for (const auto& [name, end] : entry->ServiceEnds)
      expires = std::min(expires, end);
    entry->Expires = expires;
  }
}

void TKerberosTickets::Forget(const std::string& aPrincipal, const std::string& aPassword) {
  std::shared_ptr<TEntry> entry;
  {
    std::lock_guard lock(fMutex);
    auto found = fEntries.find(aPrincipal + '\n' + PasswordDigest(aPassword));
    if (found == fEntries.end())
      return;
    entry = std::move(found->second);
    fEntries.erase(found);
  }
  std::lock_guard use(entry->Mutex);
  entry->Removed = true;
  DestroyCache(fProfile->Path(), entry->CacheName);
  entry->CacheName.clear();
}

void TKerberosTickets::Sweep() {
  const std::time_t now = Now();
  for (auto it = fEntries.begin(); it != fEntries.end();) {
    TEntry& entry = *it->second;
    // An entry in use is left for a later sweep.
    if (entry.Expires != 0 && entry.Expires <= now && entry.Mutex.try_lock()) {
      std::lock_guard use(entry.Mutex, std::adopt_lock);
      entry.Removed = true;
      DestroyCache(fProfile->Path(), entry.CacheName);
      entry.CacheName.clear();
      it = fEntries.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t TKerberosTickets::Count() const {
  std::lock_guard lock(fMutex);
  return fEntries.size();
}

std::size_t TKerberosTickets::KdcExchanges() const {
  return fKdcExchanges;
}

} // namespace quillet::nav
