// "/health/" for monitoring: 200 "ok" while the server can work, else 503 with the reasons.
#include "support/http_client.h"
#include "support/quillet_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillet::test {
namespace {

namespace fs = std::filesystem;

TEST(HealthTest, AnswersForListenerSessionStoresAndTemporaryFolder) {
  QuilletProcess quillet("EnvironmentCount=1\r\n" + EnvironmentSection(1, "LAGER"));
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();
  const fs::path sessions = quillet.SessionPath("LAGER");
  const auto sessionsBefore = fs::exists(sessions) ? quillet.SessionFile("LAGER") : std::string();

  const auto healthy = HttpGet(quillet.Url("health/"));
  EXPECT_EQ(healthy.Status, 200);
  EXPECT_EQ(healthy.Body, "ok");
  EXPECT_EQ(healthy.Header("content-type"), "text/plain; charset=utf-8");
  // No session: no cookie, nothing added to a store.
  EXPECT_EQ(healthy.Header("set-cookie"), "");
  EXPECT_EQ(fs::exists(sessions) ? quillet.SessionFile("LAGER") : std::string(), sessionsBefore);

  // Each state that keeps the server from working, and its reason.
  const struct {
    const char* Name;
    std::function<void()> Break;
    std::function<void()> Mend;
    const char* Reason;
  } cases[] = {
      {"session file replaced by a folder",
       [&] {
         fs::remove(sessions);
         fs::create_directory(sessions);
       },
       [&] { fs::remove(sessions); },
       "session store of LAGER: the session file is not a regular file"},
      {"session file replaced by a link",
       [&] {
         fs::remove(sessions);
         fs::create_symlink("/etc/passwd", sessions);
       },
       [&] { fs::remove(sessions); },
       "session store of LAGER: the session file is not a regular file"},
      {"temporary folder gone",
       [&] { fs::rename(quillet.TempPath(), quillet.TempPath().string() + ".away"); },
       [&] { fs::rename(quillet.TempPath().string() + ".away", quillet.TempPath()); },
       "temporary folder: No such file or directory"},
  };
  for (const auto& c : cases) {
    c.Break();
    const auto sick = HttpGet(quillet.Url("health/"));
    c.Mend();
    EXPECT_EQ(sick.Status, 503) << c.Name;
    EXPECT_NE(sick.Body.find(c.Reason), std::string::npos) << c.Name << ": " << sick.Body;
    EXPECT_EQ(sick.Body.find(quillet.TempPath().string()), std::string::npos) << sick.Body;
    EXPECT_EQ(HttpGet(quillet.Url("health/")).Status, 200) << "after " << c.Name;
  }
}

// A temporary folder whose file system is nearly full cannot take spoken prompts, QR codes or
// session files much longer: /health/ says so before it runs out. Here the minimum is set above
// any free space (all of it, 100 %); the default (100 MB or 5 %) is met on a test machine.
TEST(HealthTest, TooLittleFreeSpaceInTheTemporaryFolderIs503) {
  QuilletProcess quillet("EnvironmentCount=1\r\nHealthMinFreeTempBytes=18446744073709551615\r\n"
                         "HealthMinFreeTempPercent=100\r\n" +
                         EnvironmentSection(1, "LAGER"));
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();
  const auto full = HttpGet(quillet.Url("health/"));
  EXPECT_EQ(full.Status, 503);
  EXPECT_NE(full.Body.find("temporary folder: "), std::string::npos) << full.Body;
  EXPECT_NE(full.Body.find(" bytes free, less than "), std::string::npos) << full.Body;
  EXPECT_EQ(full.Body.find(quillet.TempPath().string()), std::string::npos) << full.Body;

  QuilletProcess off("EnvironmentCount=1\r\nHealthMinFreeTempBytes=0\r\n"
                     "HealthMinFreeTempPercent=100\r\n" +
                     EnvironmentSection(1, "LAGER"));
  ASSERT_TRUE(off.WaitForPrompt()) << off.Stdout();
  EXPECT_EQ(HttpGet(off.Url("health/")).Body, "ok");
}

} // namespace
} // namespace quillet::test
