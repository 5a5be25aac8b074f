// Configured (application) environments behind the web server: folded lookup, HTML log, and the
// sessions saved when the run ends.
#include "support/http_client.h"
#include "support/quillet_process.h"
#include "support/read_file.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test {
namespace {

std::vector<std::filesystem::path> HTMLLogs(const std::filesystem::path& aFolder) {
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder)) {
    if (entry.path().extension() == ".html") {
      logs.push_back(entry.path());
    }
  }
  return logs;
}

class EnvironmentsTest : public ::testing::Test {
protected:
  EnvironmentsTest()
      : fQuillet("EnvironmentCount=3\r\n" + EnvironmentSection(1, "Lager", "LogHTMLToFile=1\r\n") +
                 EnvironmentSection(2, "Süd") + EnvironmentSection(3, "Rest%41")) {}

  void SetUp() override { ASSERT_TRUE(fQuillet.WaitForPrompt()) << fQuillet.Stdout(); }

  // A request with the target sent as raw bytes (UTF-8 letters unescaped, as old terminals do).
  std::string Raw(const std::string& aTarget) {
    return RawExchange(fQuillet.Port(), "GET " + aTarget +
                                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                                            "close\r\n\r\n");
  }

  QuilletProcess fQuillet;
};

TEST_F(EnvironmentsTest, CodesAreFoldedPagesKeepTheConfiguredCode) {
  for (const std::string path : {"Lager/", "LAGER/", "lager/"}) {
    const auto page = HttpGet(fQuillet.Url(path));
    EXPECT_EQ(page.Status, 200) << path;
    EXPECT_NE(page.Body.find("<body class=\"Lager\""), std::string::npos) << path;
    EXPECT_NE(page.Header("set-cookie").find("Path=/Lager/"), std::string::npos) << path;
    // Another site's posts and frames do not carry the terminal's session.
    EXPECT_TRUE(page.Header("set-cookie").ends_with("; HttpOnly; SameSite=Lax"))
        << page.Header("set-cookie");
  }
  for (const std::string target : {"/Süd/", "/SÜD/", "/sud/", "/SUD/"}) {
    const auto answer = Raw(target);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << target;
    EXPECT_NE(answer.find("<body class=\"Süd\""), std::string::npos) << target;
  }
}

// Browsers send letters beyond ASCII percent-encoded; the lookup decodes the first segment (bytes
// as UTF-8, else Latin-1) before folding. The session cookie goes back on the path the browser
// compares it with: the configured code percent-encoded, or the code's raw bytes when the request
// named it so.
TEST_F(EnvironmentsTest, PercentEncodedCodesReachTheirEnvironment) {
  const struct {
    std::string Target;
    std::string BodyClass; // empty: the default page answers
    std::string CookiePath;
  } cases[] = {
      {"/S%C3%BCd/", "Süd", "/S%C3%BCd/"},
      {"/s%c3%bcd/", "Süd", "/S%C3%BCd/"},
      {"/S%C3%9CD/", "Süd", "/S%C3%BCd/"},
      {"/S%FCd/", "Süd", "/S%C3%BCd/"}, // a Latin-1 escape
      {"/Süd/", "Süd", "/Süd/"},
      {"/SÜD/", "Süd", "/S%C3%BCd/"},
      {"/sud/", "Süd", "/S%C3%BCd/"},
      {"/L%61ger/", "Lager", "/Lager/"},
      {"/LAGER/", "Lager", "/Lager/"},
      {"/Rest%41/", "Rest%41", "/Rest%41/"}, // a code holding an escape, found as sent
      {"/RestA/", "", ""},
      {"/S%C3%BCx/", "", ""},
      {"/S%C3%BCd%2F/", "", ""},
      {"/S%25C3%25BCd/", "", ""}, // decoded once, it is still an escape
  };
  for (const auto& c : cases) {
    const std::string answer = Raw(c.Target);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.Target;
    if (c.BodyClass.empty()) {
      EXPECT_NE(answer.find("This is the default page"), std::string::npos) << c.Target;
      EXPECT_EQ(answer.find("Set-Cookie:"), std::string::npos) << c.Target;
    } else {
      EXPECT_NE(answer.find("<body class=\"" + c.BodyClass + "\""), std::string::npos) << c.Target;
      EXPECT_NE(answer.find("; Path=" + c.CookiePath + ";"), std::string::npos)
          << c.Target << "\n"
          << answer.substr(0, answer.find("\r\n\r\n"));
    }
  }
}

TEST_F(EnvironmentsTest, PagesOfLoggingEnvironmentsAreWrittenToFiles) {
  HttpGet(fQuillet.Url("Lager/"));
  HttpGet(fQuillet.Url("LAGER/"));
  Raw("/Süd/");
  HttpGet(fQuillet.Url("Lager"));
  HttpGet(fQuillet.Url("info/"));
  HttpGet(fQuillet.Url(""));
  const auto logs = HTMLLogs(fQuillet.TempPath());
  ASSERT_EQ(logs.size(), 2u);
  const auto content = ReadFile(logs.front());
  EXPECT_NE(content.find("<body class=\"Lager\""), std::string::npos);
  EXPECT_NE(content.find("\r\n"), std::string::npos);
  EXPECT_EQ(content.find("\n\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(logs.front()).permissions() &
                std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(EnvironmentsTest, SessionsAreSavedWhenTheRunEnds) {
  const auto page = HttpGet(fQuillet.Url("Lager/"));
  const auto cookie = page.Header("set-cookie");
  const auto id = cookie.substr(cookie.find('=') + 1, 38);
  ASSERT_EQ(id.size(), 38u) << cookie;
  const auto sessions = fQuillet.TempPath() / "Sessions-Lager.ini";
  std::filesystem::remove(sessions);
  fQuillet.Child().Signal(SIGTERM);
  EXPECT_EQ(fQuillet.Child().Wait(), 0);
  // Written anew at the end; a session still at the login page has no place in it.
  EXPECT_EQ(ReadFile(sessions), "[Common]\r\nCount=0\r\n");
}

// A hang-up (the terminal of a background run closed, a reload sent by habit) neither ends the
// console run nor costs the sessions: the run serves on and saves them when it ends.
TEST_F(EnvironmentsTest, AHangUpIsIgnoredAndTheSessionsAreStillSavedAtTheEnd) {
  ASSERT_EQ(HttpGet(fQuillet.Url("Lager/")).Status, 200);
  const auto sessions = fQuillet.TempPath() / "Sessions-Lager.ini";
  std::filesystem::remove(sessions);
  fQuillet.Child().Signal(SIGHUP);
  for (int i = 0; i < 100 && fQuillet.Stdout().find("SIGHUP ignored") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(fQuillet.Stdout().find("SIGHUP ignored"), std::string::npos) << fQuillet.Stdout();
  ASSERT_TRUE(fQuillet.Child().Running());
  EXPECT_EQ(HttpGet(fQuillet.Url("Lager/")).Status, 200);
  fQuillet.Child().Signal(SIGTERM);
  EXPECT_EQ(fQuillet.Child().Wait(), 0);
  EXPECT_EQ(ReadFile(sessions), "[Common]\r\nCount=0\r\n");
}

} // namespace
} // namespace quillet::test
