#pragma once

#include "support/temp_dir.h"

#include <filesystem>

namespace quillet::test {

// A certificate authority and server certificates made for one test with the openssl command:
// a server certificate for 127.0.0.1 signed by the CA, one for another name signed by the same
// CA, and a second CA that signed neither. All PEM files in a temporary folder.
class TestCertificates {
public:
  TestCertificates();

  std::filesystem::path CaFile() const { return fDir.Path() / "ca.pem"; }
  std::filesystem::path OtherCaFile() const { return fDir.Path() / "other-ca.pem"; }
  // For IP address 127.0.0.1 (and "localhost").
  std::filesystem::path ServerCertificate() const { return fDir.Path() / "server.pem"; }
  std::filesystem::path ServerKey() const { return fDir.Path() / "server.key"; }
  // For the name "nav.example" only.
  std::filesystem::path OtherNameCertificate() const { return fDir.Path() / "othername.pem"; }
  std::filesystem::path OtherNameKey() const { return fDir.Path() / "othername.key"; }

private:
  TempDir fDir;
};

} // namespace quillet::test
