/*
 * Makes short-lived certificates by running the openssl command in a temporary folder.
 * MakeServer() signs with ca.pem and ca.key, so the constructor has to make "ca" before the server
 * certificates; "other-ca" signs neither of them.
 */
#include "support/test_certificates.h"

#include "support/child_process.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::test {

namespace {

void OpenSsl(const std::filesystem::path& aDir, const std::vector<std::string>& aArguments) {
  ChildProcess process("/usr/bin/openssl", aArguments, {}, aDir);
  std::optional<int> code = process.Wait(std::chrono::seconds(30));
  // An empty optional differs from 0 too, so a missing exit code fails like a non-zero one.
  if (code != 0)
    throw std::runtime_error("openssl " + aArguments.front() + " failed: " + process.Stderr());
}

void MakeCa(const std::filesystem::path& aDir, const std::string& aName,
            const std::string& aSubject) {
  OpenSsl(aDir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", aName + ".key", "-out", aName + ".pem", "-days", "2", "-subj",
                 aSubject, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
}

void MakeServer(const std::filesystem::path& aDir, const std::string& aName,
                const std::string& aAltNames) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(aDir / (aName + ".ext"))
      << "subjectAltName=" << aAltNames << "\nbasicConstraints=CA:FALSE\n"
      << "extendedKeyUsage=serverAuth\n";
  OpenSsl(aDir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", aName + ".key", "-out", aName + ".csr", "-subj", "/CN=NAV"});
  // The extensions come from the .ext file, as the request carries no alternative names.
  // -CAcreateserial makes the CA's serial file if it is missing.
  OpenSsl(aDir,
          {"x509", "-req", "-in", aName + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
           "-CAcreateserial", "-out", aName + ".pem", "-days", "2", "-extfile", aName + ".ext"});
}

} // namespace

TestCertificates::TestCertificates() {
  MakeCa(fDir.Path(), "ca", "/CN=Quillet Test CA");
  MakeCa(fDir.Path(), "other-ca", "/CN=Another CA");
  MakeServer(fDir.Path(), "server", "IP:127.0.0.1,DNS:localhost");
  // Signed by the same CA as "server", so a client trusting that CA has only the name to object
  // to.
  MakeServer(fDir.Path(), "othername", "DNS:nav.example");
}

} // namespace quillet::test
