// Configured (application) environments behind the web server: folded lookup, HTML log, and the
// sessions saved when the run ends.
#include "quillet_process.h"

#include "support/http_client.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::test {
namespace {

std::string ReadFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
      : fQuillet("EnvironmentCount=2\r\n" + EnvironmentSection(1, "Lager", "LogHTMLToFile=1\r\n") +
                 EnvironmentSection(2, "Süd")) {}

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
  }
  for (const std::string target : {"/Süd/", "/SÜD/", "/sud/", "/SUD/"}) {
    const auto answer = Raw(target);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << target;
    EXPECT_NE(answer.find("<body class=\"Süd\""), std::string::npos) << target;
  }
  // A percent-escaped letter is not decoded, so it names no environment.
  EXPECT_NE(HttpGet(fQuillet.Url("s%C3%BCd/")).Body.find("This is the default page"),
            std::string::npos);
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
  EXPECT_NE(ReadFile(sessions).find("ID=" + id), std::string::npos);
}

} // namespace
} // namespace quillet::test
