// A renewed HTTPS certificate is put in place of the old one and the service reloaded (SIGHUP):
// new connections get the new certificate, running ones carry on.
#include "support/child_process.h"
#include "support/kept_connection.h"
#include "support/network.h"
#include "support/notify_socket.h"
#include "support/quillet_process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using quillet::test::ChildProcess;
using quillet::test::ReadFile;
using quillet::test::TKeptConnection;
using ::testing::HasSubstr;

// The PEM block of the certificate the server at aPort presents.
std::string PresentedCertificate(std::uint16_t aPort) {
  ChildProcess client("/usr/bin/openssl",
                      {"s_client", "-connect", "127.0.0.1:" + std::to_string(aPort)}, {});
  client.CloseStdin();
  client.Wait(std::chrono::seconds(20));
  const std::string out = client.Stdout();
  const std::string end = "-----END CERTIFICATE-----\n";
  const auto from = out.find("-----BEGIN CERTIFICATE-----");
  const auto to = out.find(end, from);
  return from == std::string::npos || to == std::string::npos
             ? std::string()
             : out.substr(from, to + end.size() - from);
}

std::string Get(const std::string& aPath) {
  return "GET " + aPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A service with HTTPS on the certificate and key of aCertificates, copied into its data folder.
class CertificateReloadTest : public ::testing::Test {
protected:
  void Launch(const quillet::test::TestCertificates& aCertificates) {
    quillet::test::QuilletOptions options;
    options.Environment = {{"NOTIFY_SOCKET", fNotify.Path().string()}};
    options.Start = false;
    fQuillet.emplace(options);
    fs::copy_file(aCertificates.ServerCertificate(), Certificate());
    fs::copy_file(aCertificates.ServerKey(), Key());
    fs::permissions(Key(), fs::perms::owner_read | fs::perms::owner_write);
    // Relative names: files in the data folder.
    fQuillet->Configure(std::to_string(quillet::test::FreePort()),
                        "HTTPSPort=" + std::to_string(fHttpsPort) +
                            "\r\nCertificateFile=quillet.pem\r\nPrivateKeyFile=quillet.key\r\n");
    fQuillet->Start();
    ASSERT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << fQuillet->Stderr();
  }

  // Sends SIGHUP and waits until the service is ready again; the message that says so.
  std::string Reload() {
    fQuillet->Child().Signal(SIGHUP);
    EXPECT_TRUE(fNotify.WaitFor("RELOADING=1")) << fNotify.Received();
    const std::size_t before = fNotify.Received().size();
    EXPECT_TRUE(fNotify.WaitFor("READY=1")) << fNotify.Received() << fQuillet->Stderr();
    return fNotify.Received().substr(before);
  }

  void Stop() {
    fQuillet->Child().Signal(SIGTERM);
    EXPECT_EQ(fQuillet->Child().Wait(), 0);
  }

  fs::path Certificate() const { return fQuillet->DataPath() / "quillet.pem"; }
  fs::path Key() const { return fQuillet->DataPath() / "quillet.key"; }

  quillet::test::TempDir fSocketDir;
  quillet::test::TNotifySocket fNotify{fSocketDir.Path() / "notify"};
  const std::uint16_t fHttpsPort = quillet::test::FreePort();
  std::optional<quillet::test::QuilletProcess> fQuillet;
};

// The running connections stay: a kept one carries its next request after the reload, and one
// that had sent half its request head completes it; new connections get the new certificate.
TEST_F(CertificateReloadTest, AReloadKeepsTheConnectionsAndPresentsTheRenewedCertificate) {
  const quillet::test::TestCertificates old;
  const quillet::test::TestCertificates renewed;
  Launch(old);
  EXPECT_EQ(PresentedCertificate(fHttpsPort), ReadFile(old.ServerCertificate()));
  TKeptConnection kept(fHttpsPort, old.CaFile());
  kept.Send(Get("/r/style.css"));
  EXPECT_EQ(kept.Read().Status, 200);
  TKeptConnection halfSent(fHttpsPort, old.CaFile());
  halfSent.Send("GET /r/style.css HTTP/1.1\r\nHost: 127.0.0.1\r\n");

  fs::copy_file(renewed.ServerCertificate(), Certificate(), fs::copy_options::overwrite_existing);
  fs::copy_file(renewed.ServerKey(), Key(), fs::copy_options::overwrite_existing);
  Reload();
  kept.Send(Get("/r/style.css"));
  EXPECT_EQ(kept.Read().Status, 200);
  halfSent.Send("\r\n");
  EXPECT_EQ(halfSent.Read().Status, 200);

  EXPECT_EQ(PresentedCertificate(fHttpsPort), ReadFile(renewed.ServerCertificate()));
  EXPECT_NE(ReadFile(old.ServerCertificate()), ReadFile(renewed.ServerCertificate()));
  const TKeptConnection fresh(fHttpsPort, renewed.CaFile());
  EXPECT_NE(fresh.PeerSerial(), kept.PeerSerial());
  Stop();
}

// A renewed certificate that cannot be used leaves the running one in place, and the service's
// status says why; a good one at the next reload is taken.
TEST_F(CertificateReloadTest, ACertificateThatCannotBeUsedKeepsTheOldOne) {
  const quillet::test::TestCertificates old;
  const quillet::test::TestCertificates renewed;
  Launch(old);
  TKeptConnection kept(fHttpsPort, old.CaFile());
  kept.Send(Get("/r/style.css"));
  EXPECT_EQ(kept.Read().Status, 200);

  // The renewed certificate without its key.
  fs::copy_file(renewed.ServerCertificate(), Certificate(), fs::copy_options::overwrite_existing);
  const std::string ready = Reload();
  EXPECT_THAT(ready, HasSubstr("STATUS=The certificate cannot be renewed, the listener keeps the "
                               "certificate it has: The private key in \"" +
                               Key().string() + "\" does not match the certificate in \"" +
                               Certificate().string() + "\""));
  EXPECT_EQ(PresentedCertificate(fHttpsPort), ReadFile(old.ServerCertificate()));
  kept.Send(Get("/r/style.css"));
  EXPECT_EQ(kept.Read().Status, 200);

  fs::copy_file(renewed.ServerKey(), Key(), fs::copy_options::overwrite_existing);
  EXPECT_THAT(Reload(), HasSubstr("[READY=1\nSTATUS=]"));
  EXPECT_EQ(PresentedCertificate(fHttpsPort), ReadFile(renewed.ServerCertificate()));
  Stop();
}

} // namespace
