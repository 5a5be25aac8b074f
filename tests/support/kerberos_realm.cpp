#include "support/kerberos_realm.h"

#include "support/network.h"
#include "support/read_file.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillet::test {

namespace {

void Write(const std::filesystem::path& aFile, const std::string& aText) {
  std::ofstream out(aFile);
  out << aText;
  if (!out)
    throw std::runtime_error("cannot write " + aFile.string());
}

} // namespace

// The KDC profile; with a port, the KDC listens there on loopback only.
std::string KerberosRealm::Profile(std::uint16_t aPort) const {
  const std::string dir = fFolder.Path().string();
  std::string listen;
  if (aPort != 0)
    listen = "    kdc_listen = 127.0.0.1:" + std::to_string(aPort) +
             "\n    kdc_tcp_listen = 127.0.0.1:" + std::to_string(aPort) + "\n";
  return "[realms]\n  " + std::string(kRealm) + " = {\n    database_name = " + dir +
         "/principal\n    key_stash_file = " + dir + "/stash\n    acl_file = " + dir +
         "/kadm5.acl\n    max_life = 10h\n    max_renewable_life = 0\n" + listen +
         "  }\n[logging]\n  kdc = FILE:" + dir + "/kdc.log\n";
}

KerberosRealm::KerberosRealm(const std::vector<Principal>& aPrincipals) {
  // The configuration files have to exist before the first Run, whose environment names them. Port
  // 0 leaves out the listen lines, which the administration tools do not need.
  Write(fFolder.Path() / "kdc.conf", Profile(0));
  Write(fFolder.Path() / "krb5.conf",
        "[libdefaults]\n  default_realm = " + std::string(kRealm) + "\n  dns_lookup_kdc = false\n");
  Write(fFolder.Path() / "kadm5.acl", "");
  // The -s option stores the master key in the stash file, so that a KDC can later start without
  // asking for it.
  Run("/usr/sbin/kdb5_util", {"create", "-s", "-r", kRealm, "-P", "master-key-of-the-test"});
  for (const Principal& principal : aPrincipals) {
    std::string query = "addprinc ";
    if (!principal.MaxLife.empty())
      query += "-maxlife \"" + principal.MaxLife + "\" ";
    // An empty password asks for a random key, as suits a service that signs in with a keytab.
    // Otherwise a query looks like: addprinc -pw "secret" +requires_preauth alice.
    query += principal.Password.empty() ? "-randkey " : "-pw \"" + principal.Password + "\" ";
    query += "+requires_preauth " + principal.Name;
    Admin(query);
  }
}

KerberosRealm::~KerberosRealm() {
  // The KDCs have to stop before the members are destroyed, since they work with files in the
  // temporary folder.
  StopKdcs();
}

std::map<std::string, std::string> KerberosRealm::Environment() const {
  return {{"KRB5_CONFIG", (fFolder.Path() / "krb5.conf").string()},
          {"KRB5_KDC_PROFILE", (fFolder.Path() / "kdc.conf").string()}};
}

void KerberosRealm::Run(const std::string& aProgram, const std::vector<std::string>& aArguments) {
  ChildProcess process(aProgram, aArguments, Environment(), fFolder.Path());
  // A tool that unexpectedly asks a question then meets the end of its input and does not wait for
  // an answer.
  process.CloseStdin();
  std::optional<int> code = process.Wait(std::chrono::seconds(60));
  // An empty optional also differs from 0, so a tool that is still running after 60 seconds counts
  // as failed.
  if (code != 0)
    throw std::runtime_error(aProgram + " failed: " + process.Stdout() + process.Stderr());
}

void KerberosRealm::Admin(const std::string& aQuery) {
  Run("/usr/sbin/kadmin.local", {"-r", kRealm, "-q", aQuery});
}

std::filesystem::path KerberosRealm::Keytab(const std::vector<std::string>& aPrincipals) {
  // The name is fixed and ktadd adds to an existing file, so later calls extend the same keytab.
  const std::filesystem::path keytab = fFolder.Path() / "nav.keytab";
  for (const std::string& principal : aPrincipals)
    // -norandkey keeps the keys the KDC has (no new key version for each keytab).
    Admin("ktadd -norandkey -k " + keytab.string() + " " + principal);
  return keytab;
}

std::string KerberosRealm::StartKdc(const std::map<std::string, std::string>& aEnvironment) {
  const std::uint16_t port = FreePort();
  const std::filesystem::path profile = fFolder.Path() / ("kdc-" + std::to_string(port) + ".conf");
  Write(profile, Profile(port));
  std::map<std::string, std::string> environment = Environment();
  environment["KRB5_KDC_PROFILE"] = profile.string();
  // insert leaves existing keys alone, so the caller can add variables but cannot replace the
  // realm's own configuration paths.
  environment.insert(aEnvironment.begin(), aEnvironment.end());
  // With -n the KDC stays in the foreground. If it detached, the process held here would end at
  // once and StopKdcs would signal nothing.
  fKdcs.push_back(std::make_unique<ChildProcess>(
      "/usr/sbin/krb5kdc",
      std::vector<std::string>{
          "-n", "-r", kRealm, "-P",
          (fFolder.Path() / ("kdc-" + std::to_string(port) + ".pid")).string()},
      environment, fFolder.Path()));
  if (!WaitForPort(port))
    throw std::runtime_error("the KDC does not listen: " + fKdcs.back()->Stderr() + KdcLog());
  return "127.0.0.1:" + std::to_string(port);
}

void KerberosRealm::StopKdcs() {
  for (auto& kdc : fKdcs) {
    kdc->Signal(SIGTERM);
    kdc->Wait(std::chrono::seconds(10));
  }
  // Destroying the entries kills any KDC that outlasted its ten seconds after SIGTERM.
  fKdcs.clear();
}

std::string KerberosRealm::NoKdc() {
  return "127.0.0.1:" + std::to_string(FreePort());
}

std::string KerberosRealm::KdcLog() const {
  return ReadFile(fFolder.Path() / "kdc.log");
}

std::string FakeTimeLibrary() {
  // Looks one level down because the library's folder depends on the architecture, for example
  // /usr/lib/x86_64-linux-gnu/faketime. The result is empty when no folder has it.
  for (const auto& folder : std::filesystem::directory_iterator("/usr/lib"))
    if (std::filesystem::exists(folder.path() / "faketime/libfaketime.so.1"))
      return (folder.path() / "faketime/libfaketime.so.1").string();
  return {};
}

} // namespace quillet::test
