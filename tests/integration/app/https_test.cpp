// HTTPS beside HTTP: a certificate for 127.0.0.1 from a CA made for the test, verified by the
// client; the session cookie, kept connections, old protocol versions, HTTPSOnly, and the
// certificate checks at start.
#include "app_fixture.h"
#include "support/child_process.h"
#include "support/network.h"
#include "support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quillet::app::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Each line ends in CRLF, so further settings can be appended, as HTTPSOnly is below. An empty
// path leaves its setting without a value, which is the "names no file" case of
// BadCertificatesFailTheStart.
std::string HttpsSettings(std::uint16_t aPort, const fs::path& aCertificate, const fs::path& aKey) {
  return "HTTPSPort=" + std::to_string(aPort) + "\r\nCertificateFile=" + aCertificate.string() +
         "\r\nPrivateKeyFile=" + aKey.string() + "\r\n";
}

// A program's standard output, run to its end.
std::string Output(const fs::path& aProgram, const std::vector<std::string>& aArguments,
                   int* aExitCode = nullptr) {
  quillet::test::ChildProcess process(aProgram, aArguments, {});
  // openssl s_client goes on reading standard input after the handshake; with the input closed it
  // ends by itself.
  process.CloseStdin();
  const std::optional<int> code = process.Wait(std::chrono::seconds(30));
  if (aExitCode != nullptr)
    *aExitCode = code.value_or(-1);
  return process.Stdout();
}

// The certificates are made once for the suite and shared by its tests, while simulator, port and
// server are new for each test. A test that changes one of the shared files changes it for the
// tests after it too.
class Https : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fCertificates = std::make_unique<quillet::test::TestCertificates>();
    // The server refuses a private key that others than owner and group may read, as the mode 0644
    // case below shows, so the key is set to 0600 before any server starts.
    fs::permissions(fCertificates->ServerKey(), fs::perms::owner_read | fs::perms::owner_write);
  }
  static void TearDownTestSuite() { fCertificates.reset(); }

  std::string HttpsURL(const std::string& aPath = "") const {
    return "https://127.0.0.1:" + std::to_string(fHttpsPort) + aPath;
  }

  // Static, so that it is filled before the first fixture object exists: fServer needs the paths
  // of certificate and key while it is being built.
  static std::unique_ptr<quillet::test::TestCertificates> fCertificates;
  NavSim fNav;
  const std::uint16_t fHttpsPort = quillet::test::FreePort();
  Quillet fServer{fNav.BaseURL(), HttpsSettings(fHttpsPort, fCertificates->ServerCertificate(),
                                                fCertificates->ServerKey())};
};

std::unique_ptr<quillet::test::TestCertificates> Https::fCertificates;

TEST_F(Https, LoginAndAppStepWithASecureCookie) {
  ASSERT_TRUE(quillet::test::WaitForPort(fHttpsPort));
  Terminal terminal(fServer, HttpsURL(), fCertificates->CaFile());
  const HttpAnswer login = terminal.Get("/Lager/");
  EXPECT_EQ(login.Status, 200);
  EXPECT_THAT(login.Header("set-cookie"), HasSubstr("; HttpOnly; Secure"));
  // Over plain HTTP the cookie stays as it was.
  EXPECT_THAT(Terminal(fServer).Get("/Lager/").Header("set-cookie"), Not(HasSubstr("Secure")));

  const HttpAnswer apps = terminal.LogIn("Lager", "LAGER", "lager");
  EXPECT_EQ(apps.Status, 200);
  const HttpAnswer start = terminal.Get("/Lager/WE/");
  EXPECT_THAT(start.Body, HasSubstr("<title>Lager - WE</title>"));
  const HttpAnswer position = terminal.Post("/Lager/WE/", "beleg=B-1001&ok=");
  EXPECT_THAT(Rows(position.Body), HasSubstr("class=\"section\">Bestellung B-1001<"));

  // A client that does not trust the CA gets nothing.
  quillet::test::HttpCall distrusting;
  distrusting.Url = HttpsURL("/Lager/");
  // URL and server are the same as before and only the CA differs, so the failing verification is
  // what makes Http throw instead of returning an answer.
  distrusting.CAFile = fCertificates->OtherCaFile();
  EXPECT_ANY_THROW(quillet::test::Http(distrusting));
}

// Several requests on one connection over HTTPS (curl reports the connections it made for each
// transfer); plain HTTP without KeepAlive still closes after every answer, and an HTTP/1.0
// client gets its answers either way.
TEST_F(Https, KeptConnectionsCarrySeveralRequests) {
  ASSERT_TRUE(quillet::test::WaitForPort(fHttpsPort));
  // Status and new connections of each transfer, with curl's options before the URLs.
  auto transfers = [](std::vector<std::string> aOptions, const std::vector<std::string>& aUrls) {
    // For each transfer curl prints the status and the number of connections it had to open: 1 for
    // a new one, 0 when it reused the one it had. The bodies are thrown away, so only these lines
    // are compared.
    aOptions.insert(aOptions.end(), {"-s", "-w", "%{http_code} %{num_connects}\n"});
    for (const std::string& url : aUrls)
      aOptions.insert(aOptions.end(), {"-o", "/dev/null", url});
    return Output("/usr/bin/curl", aOptions);
  };
  const std::string ca = fCertificates->CaFile().string();
  // One curl run fetches all four, and only the first opens a connection; the 404 at the end also
  // travels over the kept one.
  EXPECT_EQ(transfers({"--cacert", ca}, {HttpsURL("/r/style.css"), HttpsURL("/r/msg-ready.wav"),
                                         HttpsURL("/Lager/"), HttpsURL("/r/nothing.css")}),
            "200 1\n200 0\n200 0\n404 0\n");
  EXPECT_EQ(
      transfers({"--http1.0", "--cacert", ca}, {HttpsURL("/r/style.css"), HttpsURL("/Lager/")}),
      "200 1\n200 1\n");
  EXPECT_EQ(transfers({}, {fServer.Url("/r/style.css"), fServer.Url("/Lager/")}), "200 1\n200 1\n");
}

// TLS 1.1 and older are refused and counted; TLS 1.2 and 1.3 are spoken.
TEST_F(Https, OnlyTls12AndNewer) {
  ASSERT_TRUE(quillet::test::WaitForPort(fHttpsPort));
  const std::string connect = "127.0.0.1:" + std::to_string(fHttpsPort);
  for (const std::string version : {"-tls1_2", "-tls1_3"}) {
    int code = -1;
    // -verify_return_error ends the handshake when the certificate does not verify, so exit code 0
    // stands for both: the version was agreed on and the certificate was accepted.
    const std::string out =
        Output("/usr/bin/openssl",
               {"s_client", "-connect", connect, version, "-CAfile",
                fCertificates->CaFile().string(), "-verify_return_error", "-brief"},
               &code);
    EXPECT_EQ(code, 0) << version << out;
  }
  // The counter is read over plain HTTP, so reading it adds no handshake. The line break at the
  // start of the name finds the line with the value rather than a describing line that mentions
  // the name, and stoi stops at the end of the number.
  auto failures = [this] {
    const std::string text = quillet::test::HttpGet(fServer.Url("/metrics/")).Body;
    const std::string name = "\nquillet_tls_handshake_failures_total ";
    return std::stoi(text.substr(text.find(name) + name.size()));
  };
  const int before = failures();
  int code = -1;
  // At its usual security level a current OpenSSL client refuses TLS 1.1 by itself, and the server
  // would have no handshake to count; SECLEVEL=0 makes the client try.
  Output("/usr/bin/openssl",
         {"s_client", "-connect", connect, "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, &code);
  EXPECT_NE(code, 0);
  EXPECT_EQ(failures(), before + 1);
}

TEST_F(Https, HTTPSOnlyRedirectsAndGeneratedURLsNameHTTPS) {
  fServer.Stop();
  const std::uint16_t httpsPort = quillet::test::FreePort();
  Quillet server(fNav.BaseURL(), HttpsSettings(httpsPort, fCertificates->ServerCertificate(),
                                               fCertificates->ServerKey()) +
                                     "HTTPSOnly=1\r\n");
  ASSERT_TRUE(quillet::test::WaitForPort(httpsPort));
  const std::string base = "https://127.0.0.1:" + std::to_string(httpsPort);
  for (const std::string path : {"/Lager/", "/Lager/WE/?a=1&b=2", "/r/style.css", "/"}) {
    // Asked over plain HTTP. The redirect keeps path and query, and it applies to static files and
    // the root as well as to the environments.
    const HttpAnswer answer = quillet::test::HttpGet(server.Url(path));
    EXPECT_EQ(answer.Status, 302) << path;
    EXPECT_EQ(answer.Header("location"), base + path) << path;
  }
  // The environment URLs of the start-up file page and the information page.
  for (const std::string path : {"/setup/startupdatei.html", "/info/"}) {
    quillet::test::HttpCall call;
    call.Url = base + path;
    call.CAFile = fCertificates->CaFile();
    const HttpAnswer page = quillet::test::Http(call);
    EXPECT_EQ(page.Status, 200) << path;
    EXPECT_THAT(page.Body, HasSubstr(base + "/Lager/")) << path;
    // An address that begins with https cannot match this text, since its s comes before the
    // colon, so only a plain HTTP URL fails the check.
    EXPECT_THAT(page.Body, Not(HasSubstr("http://127.0.0.1"))) << path;
  }
}

// A certificate that cannot be used fails the start with the event that names file and cause.
TEST_F(Https, BadCertificatesFailTheStart) {
  fServer.Stop();
  const fs::path folder = fCertificates->CaFile().parent_path();
  // An expired certificate for the server's own key.
  quillet::test::ChildProcess("/usr/bin/openssl",
                              {"req", "-new", "-key", fCertificates->ServerKey().string(), "-out",
                               (folder / "expired.csr").string(), "-subj", "/CN=127.0.0.1"},
                              {})
      .Wait();
  // This step reads the request file of the one before, so that one's Wait has to come first. With
  // -days -1 the validity ended a day ago; the certificate is signed with the server's own key, so
  // the two belong together.
  quillet::test::ChildProcess("/usr/bin/openssl",
                              {"x509", "-req", "-in", (folder / "expired.csr").string(), "-signkey",
                               fCertificates->ServerKey().string(), "-days", "-1", "-out",
                               (folder / "expired.pem").string()},
                              {})
      .Wait();
  // A copy is opened up, not the shared key, which other tests need at mode 0600. Read and write
  // for the owner plus read for group and others make 0644, the mode the message names.
  const fs::path openKey = folder / "open.key";
  fs::copy_file(fCertificates->ServerKey(), openKey, fs::copy_options::overwrite_existing);
  fs::permissions(openKey, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  const struct {
    fs::path Certificate;
    fs::path Key;
    // The beginning of the message is enough: the expired case stops before the date, which
    // changes from run to run.
    std::string Cause;
  } cases[] = {
      {folder / "missing.pem", fCertificates->ServerKey(),
       "The certificate file \"" + (folder / "missing.pem").string() +
           "\" cannot be read: No such file or directory"},
      {folder / "expired.pem", fCertificates->ServerKey(),
       "The certificate in \"" + (folder / "expired.pem").string() + "\" expired on "},
      {fCertificates->ServerCertificate(), openKey,
       "The private key file \"" + openKey.string() +
           "\" may be read by others than its owner and group (mode 0644)"},
      // Files not named at all: without them no HTTPS listener would open, while the generated
      // URLs lead to it.
      {"", fCertificates->ServerKey(),
       "HTTPSPort is set, but CertificateFile names no file: HTTPS needs CertificateFile and "
       "PrivateKeyFile (HTTPSPort=0: no HTTPS)"},
      {fCertificates->ServerCertificate(), "",
       "HTTPSPort is set, but PrivateKeyFile names no file: HTTPS needs CertificateFile and "
       "PrivateKeyFile (HTTPSPort=0: no HTTPS)"},
      {fCertificates->ServerCertificate(), fCertificates->OtherNameKey(),
       "The private key in \"" + fCertificates->OtherNameKey().string() +
           "\" does not match the certificate in \"" + fCertificates->ServerCertificate().string() +
           "\""},
  };
  // With a more open mode this key could be refused for its permissions, and the mismatch with the
  // certificate would not be reported.
  fs::permissions(fCertificates->OtherNameKey(), fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& c : cases) {
    quillet::test::QuilletOptions options;
    options.Ini = HttpsSettings(quillet::test::FreePort(), c.Certificate, c.Key);
    quillet::test::QuilletProcess quillet(options);
    // A failed start of the Web server does not end the process: it still comes to its prompt, and
    // Quit below gets exit code 0.
    ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();
    const std::string out = quillet.Stdout();
    EXPECT_THAT(out, HasSubstr("Failed to start the Web server: \"" + c.Cause)) << out;
    EXPECT_THAT(out, Not(HasSubstr("It is listening")));
    EXPECT_EQ(quillet.Quit(), 0);
  }
}

} // namespace
} // namespace quillet::app::test
