// Files under "/r/" (installed resources) and "/t/" (files generated for pages).
#include "support/quillet_process.h"

#include "support/http_client.h"
#include "support/kept_connection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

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

// A symbolic link (or anything but a regular file) planted under a name that is served is never
// followed, whatever it points to: the configuration, a session file, a system file.
TEST(PlantedLinksTest, ServeNothing) {
  namespace fs = std::filesystem;
  TempDir install;
  fs::copy_file(fs::path(QUILLET_BIN_DIR) / "quillet", install.Path() / "quillet");
  const fs::path resources = install.Path() / "Resources";
  fs::create_directory(resources);
  fs::copy_file(fs::path(QUILLET_BIN_DIR) / "Resources" / "style.css", resources / "style.css");
  QuilletOptions options;
  options.Ini = "EnvironmentCount=1\r\n" + EnvironmentSection(1, "LAGER");
  options.Program = install.Path() / "quillet";
  QuilletProcess quillet(options);
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();
  ASSERT_EQ(HttpGet(quillet.Url("LAGER/")).Status, 200);
  // A session at the login page is not written; a session file as a login leaves it.
  std::ofstream(quillet.SessionPath("LAGER"), std::ios::binary)
      << "[Common]\r\nCount=1\r\n\r\n[Session0]\r\nID={A}\r\nUsername=LAGER\r\n";
  ASSERT_TRUE(fs::exists(quillet.SessionPath("LAGER")));
  std::ofstream(quillet.DataPath() / "logo-real.png", std::ios::binary) << "PNG";

  const fs::path config = quillet.DataPath() / "quillet.ini";
  const std::string hex = "0123456789ABCDEF0123456789ABCDEF";
  const struct {
    const char* Path;
    fs::path Planted;
    fs::path Target;
  } cases[] = {
      {"r/linked.css", resources / "linked.css", config},
      {"r/passwd.css", resources / "passwd.css", "/etc/passwd"},
      {"t/0123456789ABCDEF0123456789ABCDEF.wav", quillet.TempPath() / (hex + ".wav"),
       quillet.SessionPath("LAGER")},
      {"t/0123456789ABCDEF0123456789ABCDEF.pdf", quillet.TempPath() / (hex + ".pdf"),
       "/etc/passwd"},
      {"LAGER/logo-x.png", quillet.DataPath() / "logo-x.png", config},
      {"LAGER/css-x.css", quillet.DataPath() / "css-x.css", "/etc/passwd"},
      {"LAGER/css-folder.css", quillet.DataPath() / "css-folder.css", quillet.DataPath()},
  };
  for (const auto& c : cases) {
    fs::create_symlink(c.Target, c.Planted);
    const auto answer = HttpGet(quillet.Url(c.Path));
    EXPECT_EQ(answer.Status, 404) << c.Path;
    EXPECT_EQ(answer.Body.find("root:"), std::string::npos) << c.Path;
    EXPECT_EQ(answer.Body.find("[Common]"), std::string::npos) << c.Path;
  }
  // A FIFO under a generated name is no file either, and does not hold the request up.
  ASSERT_EQ(::mkfifo((quillet.TempPath() / (hex + ".jpg")).c_str(), 0600), 0);
  EXPECT_EQ(HttpGet(quillet.Url("t/" + hex + ".jpg")).Status, 404);

  // Real files beside them are still served.
  EXPECT_EQ(HttpGet(quillet.Url("r/style.css")).Status, 200);
  EXPECT_EQ(HttpGet(quillet.Url("LAGER/logo-real.png")).Body, "PNG");
}

// Small files of Resources are answered from memory, large ones from disk: the answers are the
// same byte for byte (but for the name and the length), and the memory follows the file.
TEST(ResourcesInMemoryTest, AnswerAsFromDiskAndFollowTheFile) {
  namespace fs = std::filesystem;
  TempDir install;
  fs::copy_file(fs::path(QUILLET_BIN_DIR) / "quillet", install.Path() / "quillet");
  const fs::path resources = install.Path() / "Resources";
  fs::create_directory(resources);
  const std::string small = "body { color: black; }\n";
  const std::string large(300 * 1024, 'x'); // beyond what is held in memory
  std::ofstream(resources / "small.css", std::ios::binary) << small;
  std::ofstream(resources / "large.css", std::ios::binary) << large;
  auto setTime = [](const fs::path& aFile, time_t aSeconds) {
    const timeval times[2] = {{aSeconds, 0}, {aSeconds, 0}};
    ASSERT_EQ(::utimes(aFile.c_str(), times), 0);
  };
  setTime(resources / "small.css", 1700000000);
  setTime(resources / "large.css", 1700000000);
  QuilletOptions options;
  options.Program = install.Path() / "quillet";
  options.Ini = "KeepAlive=1\r\n";
  QuilletProcess quillet(options);
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();

  auto raw = [&](const std::string& aMethod, const std::string& aName,
                 const std::string& aExtra = {}) {
    return RawExchange(quillet.Port(), aMethod + " /r/" + aName + " HTTP/1.1\r\nHost: x\r\n" +
                                           aExtra + "Connection: close\r\n\r\n");
  };
  // The head with the name and the length made neutral.
  auto neutralHead = [](std::string aAnswer, const std::string& aName, std::size_t aLength) {
    aAnswer = aAnswer.substr(0, aAnswer.find("\r\n\r\n") + 4);
    aAnswer.replace(aAnswer.find(aName), aName.size(), "NAME");
    const std::string length = "Content-Length: " + std::to_string(aLength) + "\r\n";
    EXPECT_NE(aAnswer.find(length), std::string::npos) << aAnswer;
    aAnswer.replace(aAnswer.find(length), length.size(), "Content-Length: N\r\n");
    return aAnswer;
  };
  for (const std::string method : {"GET", "HEAD"}) {
    const std::string fromMemory = raw(method, "small.css");
    const std::string fromDisk = raw(method, "large.css");
    EXPECT_EQ(neutralHead(fromMemory, "small.css", small.size()),
              neutralHead(fromDisk, "large.css", large.size()))
        << method;
    EXPECT_NE(fromMemory.find("Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n"),
              std::string::npos)
        << fromMemory;
    const std::string body = fromMemory.substr(fromMemory.find("\r\n\r\n") + 4);
    EXPECT_EQ(body, method == "GET" ? small : "") << method;
  }
  // Answer after answer on a kept connection sends the held bytes whole, an empty file's too.
  std::ofstream(resources / "empty.css", std::ios::binary);
  TKeptConnection kept(quillet.Port());
  for (const std::string name : {"small.css", "empty.css", "small.css"}) {
    kept.Send("GET /r/" + name + " HTTP/1.1\r\nHost: x\r\n\r\n");
    const TKeptConnection::TAnswer answer = kept.Read();
    EXPECT_EQ(answer.Status, 200) << name;
    EXPECT_EQ(answer.Body, name == "small.css" ? small : "") << name;
  }

  const std::string since = "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT\r\n";
  const std::string notModified = raw("GET", "small.css", since);
  EXPECT_EQ(notModified.substr(0, notModified.find("\r\n")), "HTTP/1.1 304 Not Modified");
  EXPECT_EQ(notModified.substr(notModified.find("\r\n\r\n") + 4), "");
  EXPECT_EQ(raw("GET", "large.css", since).substr(0, notModified.find("\r\n")),
            "HTTP/1.1 304 Not Modified");

  // A changed file is answered with its new content and time.
  const std::string changed = "body { color: red; }\n";
  std::ofstream(resources / "small.css", std::ios::binary | std::ios::trunc) << changed;
  setTime(resources / "small.css", 1700000100);
  const auto fresh = HttpGet(quillet.Url("r/small.css"), {"If-Modified-Since: Tue, 14 Nov 2023 "
                                                          "22:13:20 GMT"});
  EXPECT_EQ(fresh.Status, 200);
  EXPECT_EQ(fresh.Body, changed);
  EXPECT_EQ(fresh.Header("last-modified"), "Tue, 14 Nov 2023 22:15:00 GMT");

  // A link put in its place serves nothing, though the file was held in memory.
  fs::remove(resources / "small.css");
  fs::create_symlink("/etc/passwd", resources / "small.css");
  EXPECT_EQ(HttpGet(quillet.Url("r/small.css")).Status, 404);
  fs::remove(resources / "small.css");
  EXPECT_EQ(HttpGet(quillet.Url("r/small.css")).Status, 404);
}

} // namespace
} // namespace quillet::test
