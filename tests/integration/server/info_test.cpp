// The info page: what the server knows about the terminal, and the configured environments.
#include "support/quillet_process.h"

#include "support/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::test {
namespace {

// The whole body is compared, so each expected page starts with this text. The address is the
// loopback one because the test's own requests come from there.
const std::string kHead = "Quillet 1.12.0\nCopyright (c) 2026 Fennick\n\nRemote IP:\t127.0.0.1\n";

TEST(InfoPage, ClassifiesTheBrowserWithoutEnvironments) {
  QuilletProcess quillet("");
  ASSERT_TRUE(quillet.WaitForPrompt());
  struct Case {
    std::string Agent;
    std::string Device;
    std::string OS;
  };
  // The cases fix which mark wins. The iPhone agent also contains "Android" and is still iOS;
  // "Mobile" makes the Nexus 5 a Mobile but the TC51 a Tablet, and an Android agent without it
  // counts as Desktop. An agent with no known mark, or none at all, falls back to Desktop and
  // Windows.
  const std::vector<Case> cases = {
      {"", "Desktop", "Windows"},
      {"Mozilla/5.0 (Linux; Android 7.1.2; TC51 Build/NMH26) Mobile Safari", "Tablet", "Android"},
      {"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) Mobile", "Mobile", "Android"},
      {"Mozilla/5.0 (Linux; Android 9; CT60)", "Desktop", "Android"},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows CE; IEMobile 7.11)", "Handheld", "WindowsCE"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 12_0 like Mac OS X) Android", "Mobile", "iOS"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Desktop", "Windows"},
      {"curl/7.88.1", "Desktop", "Windows"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> headers;
    // For the empty agent no header is added, and the page must then show an empty field.
    if (!c.Agent.empty()) {
      headers.push_back("User-Agent: " + c.Agent);
    }
    const auto answer = HttpGet(quillet.Url("info/"), headers);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.Header("cache-control"), "");
    EXPECT_EQ(answer.Body,
              kHead + "User Agent:\t" + c.Agent + "\nDevice:\t\t" + c.Device + "\nOS:\t\t" + c.OS)
        << c.Agent;
  }
}

TEST(InfoPage, ListsConfiguredEnvironmentsOnAnyPath) {
  QuilletProcess quillet("EnvironmentCount=2\r\n" + EnvironmentSection(1, "Lager") +
                         EnvironmentSection(2, "Versand", "LogHTMLToFile=1\r\n"));
  ASSERT_TRUE(quillet.WaitForPrompt());
  // A blank line parts the terminal's data from the list and one address from the next; nothing
  // follows the last address, not even a line break.
  const std::string expected = kHead + "User Agent:\t\nDevice:\t\tDesktop\nOS:\t\tWindows\n\n" +
                               quillet.Url("Lager/") + "\n\n" + quillet.Url("Versand/");
  for (const std::string path : {"info/", "INFO/", "info/a/b/c.txt", "info/x"}) {
    const auto answer = HttpGet(quillet.Url(path));
    // A last segment with neither a dot nor a closing slash is redirected to the same path with
    // the slash, while "c.txt" above is answered directly.
    if (path == "info/x") {
      EXPECT_EQ(answer.Status, 302);
      EXPECT_EQ(answer.Header("location"), quillet.Url("info/x/"));
      continue;
    }
    EXPECT_EQ(answer.Body, expected) << path;
  }
  EXPECT_EQ(HttpGet(quillet.Url("info")).Header("location"), quillet.Url("info/"));
}

} // namespace
} // namespace quillet::test
