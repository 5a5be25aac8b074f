// A renewed HTTPS certificate is put in place of the old one and the service reloaded (SIGHUP):
// new connections get the new certificate.
#include "support/child_process.h"
#include "support/network.h"
#include "support/notify_socket.h"
#include "support/quillet_process.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using quillet::test::ChildProcess;

std::string FileText(const fs::path& aFile) {
  std::ifstream file(aFile, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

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

TEST(CertificateReloadTest, AReloadPresentsTheRenewedCertificate) {
  const quillet::test::TestCertificates old;
  const quillet::test::TestCertificates renewed;
  quillet::test::TempDir socketDir;
  quillet::test::TNotifySocket notify(socketDir.Path() / "notify");
  quillet::test::QuilletOptions options;
  options.Environment = {{"NOTIFY_SOCKET", notify.Path().string()}};
  options.Start = false;
  quillet::test::QuilletProcess quillet(options);
  const fs::path certificate = quillet.DataPath() / "quillet.pem";
  const fs::path key = quillet.DataPath() / "quillet.key";
  fs::copy_file(old.ServerCertificate(), certificate);
  fs::copy_file(old.ServerKey(), key);
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  const std::uint16_t httpsPort = quillet::test::FreePort();
  // Relative names: files in the data folder.
  quillet.Configure(std::to_string(quillet::test::FreePort()),
                    "HTTPSPort=" + std::to_string(httpsPort) +
                        "\r\nCertificateFile=quillet.pem\r\nPrivateKeyFile=quillet.key\r\n");
  quillet.Start();
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << quillet.Stderr();
  EXPECT_EQ(PresentedCertificate(httpsPort), FileText(old.ServerCertificate()));

  fs::copy_file(renewed.ServerCertificate(), certificate, fs::copy_options::overwrite_existing);
  fs::copy_file(renewed.ServerKey(), key, fs::copy_options::overwrite_existing);
  quillet.Child().Signal(SIGHUP);
  ASSERT_TRUE(notify.WaitFor("RELOADING=1")) << notify.Received();
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << quillet.Stderr();
  EXPECT_EQ(PresentedCertificate(httpsPort), FileText(renewed.ServerCertificate()));
  EXPECT_NE(FileText(old.ServerCertificate()), FileText(renewed.ServerCertificate()));
  quillet.Child().Signal(SIGTERM);
  EXPECT_EQ(quillet.Child().Wait(), 0);
}

} // namespace
