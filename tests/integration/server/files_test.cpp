// Files under "/r/" (installed resources) and "/t/" (files generated for pages).
#include "support/quillet_process.h"

#include "support/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quillet::test {
namespace {

class FilesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fQuillet = std::make_unique<QuilletProcess>("");
    ASSERT_TRUE(fQuillet->WaitForPrompt());
  }
  static void TearDownTestSuite() { fQuillet.reset(); }

  static void WriteTemp(const std::string& aName, const std::string& aContent) {
    std::ofstream(fQuillet->TempPath() / aName, std::ios::binary) << aContent;
  }

  static std::string Status(const std::string& aRawTarget) {
    const auto answer = RawExchange(fQuillet->Port(), "GET " + aRawTarget +
                                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                          "Connection: close\r\n\r\n");
    return answer.substr(0, answer.find("\r\n"));
  }

  static std::unique_ptr<QuilletProcess> fQuillet;
};

std::unique_ptr<QuilletProcess> FilesTest::fQuillet;

TEST_F(FilesTest, ResourcesWithTypeDateAndRevalidation) {
  const auto css = HttpGet(fQuillet->Url("r/style.css"));
  EXPECT_EQ(css.Status, 200);
  EXPECT_EQ(css.Header("content-type").rfind("text/css", 0), 0u);
  EXPECT_EQ(css.Header("content-disposition"), "attachment; filename=\"style.css\";");
  EXPECT_EQ(css.Header("cache-control"), "");
  const auto lastModified = css.Header("last-modified");
  ASSERT_FALSE(lastModified.empty());
  std::ifstream file(std::filesystem::path(QUILLET_BIN_DIR) / "Resources" / "style.css",
                     std::ios::binary);
  EXPECT_EQ(css.Body, std::string(std::istreambuf_iterator<char>(file), {}));

  const auto again = HttpGet(fQuillet->Url("r/style.css"), {"If-Modified-Since: " + lastModified});
  EXPECT_EQ(again.Status, 304);
  EXPECT_TRUE(again.Body.empty());

  // Middle segments are ignored; the environment name is folded.
  EXPECT_EQ(HttpGet(fQuillet->Url("r/a/b/style.css")).Status, 200);
  EXPECT_EQ(HttpGet(fQuillet->Url("R/style.css")).Status, 200);
  EXPECT_EQ(HttpGet(fQuillet->Url("r/msg-ready.wav")).Header("content-type"), "audio/x-wav");
}

TEST_F(FilesTest, MissingResourcesAreNotFound) {
  for (const std::string path : {"r/nothing.css", "r/", "r/x/", "t/"}) {
    const auto answer = HttpGet(fQuillet->Url(path));
    EXPECT_EQ(answer.Status, 404) << path;
    EXPECT_NE(answer.StatusLine.find("Document not found"), std::string::npos) << path;
  }
}

TEST_F(FilesTest, NothingOutsideTheFolderIsReachable) {
  // Sent as raw bytes: the client would remove the dot segments itself.
  for (const std::string target :
       {"/r/..", "/r/..%2fquillet", "/r/.%2e/quillet.ini", "/r/..\\quillet", "/r/.hidden", "/t/..",
        "/t/.", "/r/style.css%00.png"}) {
    EXPECT_EQ(Status(target), "HTTP/1.1 404 Document not found") << target;
  }
  // A ".." between the environment and the document is a middle segment, which is ignored.
  EXPECT_EQ(Status("/r/x/../style.css"), "HTTP/1.1 200 OK");
}

TEST_F(FilesTest, TempServesGeneratedFilesOnly) {
  const std::string wav = "0123456789ABCDEF0123456789ABCDEF.wav";
  const std::string jpg = "0123456789abcdef0123456789abcdef.jpg";
  const std::string pdf = "FEDCBA9876543210FEDCBA9876543210.pdf";
  WriteTemp(wav, "RIFF-data");
  WriteTemp(jpg, "jpeg-data");
  WriteTemp(pdf, "%PDF-1.4");
  WriteTemp("Sessions-Lager.ini", "[Common]\r\nCount=0\r\n");
  WriteTemp("2026-01-01 120000000.html", "<p>page</p>");
  WriteTemp("FEDCBA9876543210FEDCBA9876543210.html", "<p>page</p>");
  WriteTemp(".hidden", "x");

  const auto sound = HttpGet(fQuillet->Url("t/" + wav));
  EXPECT_EQ(sound.Status, 200);
  EXPECT_EQ(sound.Body, "RIFF-data");
  EXPECT_EQ(sound.Header("content-type"), "audio/x-wav");
  EXPECT_EQ(HttpGet(fQuillet->Url("t/" + jpg)).Header("content-type"), "image/jpeg");
  EXPECT_EQ(HttpGet(fQuillet->Url("t/x/" + pdf)).Header("content-type"), "application/pdf");

  for (const std::string name : {"Sessions-Lager.ini", "2026-01-01%20120000000.html",
                                 "FEDCBA9876543210FEDCBA9876543210.html", ".hidden",
                                 "00000000000000000000000000000000.wav"}) {
    const auto answer = HttpGet(fQuillet->Url("t/" + name));
    EXPECT_EQ(answer.Status, 404) << name;
    EXPECT_TRUE(answer.Body.find("[Common]") == std::string::npos) << name;
  }
}

} // namespace
} // namespace quillet::test
