#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillet::test {

// A throw-away MIT Kerberos realm on loopback: its database, configuration and logs in a folder
// of its own (KRB5_CONFIG and KRB5_KDC_PROFILE point there for its tools), users with passwords,
// service principals with a keytab, and KDCs started on free ports and stopped by process id.
class KerberosRealm {
public:
  static constexpr const char* kRealm = "QUILLET.TEST";

  struct Principal {
    std::string Name;     // "anna", "HTTP/127.0.0.1"
    std::string Password; // empty: random keys (services)
    std::string MaxLife;  // kadmin's -maxlife ("1 minute"); empty: the realm's
  };
  explicit KerberosRealm(const std::vector<Principal>& aPrincipals);
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  // Writes the keys of the principals into a keytab and returns its path.
  std::filesystem::path Keytab(const std::vector<std::string>& aPrincipals);
  // Starts a KDC on a free port and returns "127.0.0.1:<port>"; aEnvironment is added to its
  // own (for example a clock of its own through libfaketime).
  std::string StartKdc(const std::map<std::string, std::string>& aEnvironment = {});
  // Stops every KDC started.
  void StopKdcs();
  // A free port on which no KDC listens: "127.0.0.1:<port>".
  static std::string NoKdc();
  // Runs a kadmin.local query (throws when it fails).
  void Admin(const std::string& aQuery);
  std::string KdcLog() const;
  const std::filesystem::path& Folder() const { return fFolder.Path(); }

private:
  std::string Profile(std::uint16_t aPort) const;
  std::map<std::string, std::string> Environment() const;
  void Run(const std::string& aProgram, const std::vector<std::string>& aArguments);

  TempDir fFolder;
  std::vector<std::unique_ptr<ChildProcess>> fKdcs;
};

// libfaketime's library, or "" when it is not installed.
std::string FakeTimeLibrary();

} // namespace quillet::test
