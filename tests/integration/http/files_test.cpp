/*
 * Puts files into a temporary folder, asks a running server for them and checks body, header
 * fields and status. One handler, set up before each test, takes the text after the last slash as
 * the file name, so prefixes such as /t/ and /r/ have no part in choosing the file. The query can
 * give another name to offer or ask for an inline disposition. Tests read parsed answers through
 * HttpGet, and use RawExchange where the exact bytes matter.
 */
#include "server_fixture.h"

#include "http/http_date.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace quillet::http::testing {
namespace {

using test::HttpGet;
using test::RawExchange;

class FileServing : public ServerTest {
protected:
  void SetUp() override {
    StartServer([this](TRequest& aRequest, TResponse& aResponse) {
      // The URI comes without its query and still percent-encoded, so file names here must need no
      // escaping. For "/r/" the name is empty and the path is the folder itself.
      std::string name = aRequest.URI.substr(aRequest.URI.rfind('/') + 1);
      // Must come before the serving call, which keeps a disposition already set instead of
      // building one from the name.
      if (aRequest.Params.Has("inline"))
        aResponse.ContentDisposition = "inline";
      aResponse.SmartServeFile(aRequest, fDir.Path() / name, aRequest.Params.Value("as"));
    });
  }

  std::filesystem::path Write(const std::string& aName, const std::string& aContent) {
    std::filesystem::path file = fDir.Path() / aName;
    // The temporary stream is closed at the end of this statement. A write still pending at the
    // return would later overwrite the time that SetTime gives the file.
    std::ofstream(file, std::ios::binary) << aContent;
    return file;
  }

  // Sets the file's time to a whole second so that header dates can name it exactly.
  TSysTime SetTime(const std::filesystem::path& aFile, std::time_t aSeconds) {
    timespec times[2] = {{aSeconds, 0}, {aSeconds, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, aFile.c_str(), times, 0), 0);
    return std::chrono::system_clock::from_time_t(aSeconds);
  }

  test::TempDir fDir;
};

TEST_F(FileServing, LargeFileArrivesWholeWithHeaders) {
  std::string content;
  // Numbered lines differ from each other, so a lost, repeated or swapped block shows in the
  // comparison.
  for (int i = 0; content.size() < 3 * 1024 * 1024; ++i)
    content += "line " + std::to_string(i) + "\n";
  TSysTime time = SetTime(Write("sheet.pdf", content), 1700000000);
  auto answer = HttpGet(Url("/t/sheet.pdf"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_TRUE(answer.Body == content) << "the body differs from the file";
  EXPECT_EQ(answer.Header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(answer.Header("content-type"), "application/pdf");
  EXPECT_EQ(answer.Header("last-modified"), FormatHttpDate(time));
  EXPECT_EQ(answer.Header("last-modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
  // The file's time takes the place of the time of answering in Date, and must not be sent in
  // addition to it.
  EXPECT_EQ(answer.Header("date"), answer.Header("last-modified"));
  EXPECT_EQ(answer.Headers.count("date"), 1u);
  EXPECT_EQ(answer.Header("content-disposition"), "attachment; filename=\"sheet.pdf\";");
}

TEST_F(FileServing, TypesFromTheExtension) {
  // The upper-case extension must match like a lower-case one, and a name without any falls back
  // to the general binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"style.CSS", "text/css; charset=utf-8"},
      {"logo.png", "image/x-png"},
      {"favicon.ico", "image/x-icon"},
      {"msg-ready.wav", "audio/x-wav"},
      {"qr.jpg", "image/jpeg"},
      {"no-extension", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) {
    Write(name, "x");
    EXPECT_EQ(HttpGet(Url("/r/") + name).Header("content-type"), type) << name;
  }
}

TEST_F(FileServing, DispositionNameOrTheOneSet) {
  Write("0A1B.pdf", "%PDF");
  EXPECT_EQ(HttpGet(Url("/t/0A1B.pdf?as=Labels.pdf")).Header("content-disposition"),
            "attachment; filename=\"Labels.pdf\";");
  EXPECT_EQ(HttpGet(Url("/t/0A1B.pdf?inline")).Header("content-disposition"), "inline");
}

TEST_F(FileServing, IfModifiedSinceWithinTwoSecondsGives304) {
  TSysTime time = SetTime(Write("style.css", "body{}"), 1700000000);
  using std::chrono::seconds;
  // The difference counts in both directions and must stay below two seconds: one second later or
  // earlier is still 304, exactly two seconds later is 200. A date newer than the file is thus not
  // enough for a 304.
  const std::pair<TSysTime, long> cases[] = {
      {time, 304},
      {time + seconds(1), 304},
      {time - seconds(1), 304},
      {time + seconds(2), 200},
      {time - seconds(5), 200},
  };
  for (const auto& [since, status] : cases) {
    auto answer = HttpGet(Url("/r/style.css"), {"If-Modified-Since: " + FormatHttpDate(since)});
    EXPECT_EQ(answer.Status, status) << FormatHttpDate(since);
    EXPECT_EQ(answer.Body, status == 304 ? "" : "body{}");
  }
  // A date that cannot be read is ignored, and the file is sent.
  EXPECT_EQ(HttpGet(Url("/r/style.css"), {"If-Modified-Since: yesterday"}).Status, 200);
}

// A 304 carries no body; a length would have to be the file's, so it carries none either (a cache
// that takes the 304's fields for its copy would otherwise cut the file to nothing).
TEST_F(FileServing, NotModifiedCarriesNoLength) {
  TSysTime time = SetTime(Write("style.css", "body{}"), 1700000000);
  for (const char* method : {"GET", "HEAD"}) {
    const std::string raw =
        RawExchange(Port(), std::string(method) + " /r/style.css HTTP/1.1\r\nHost: x\r\n" +
                                "If-Modified-Since: " + FormatHttpDate(time) + "\r\n\r\n");
    // Searching backwards from position 0 can match only at the very start, so 0 means that the
    // answer begins with this text.
    EXPECT_EQ(raw.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u) << method << raw;
    EXPECT_EQ(raw.find("Content-Length"), std::string::npos) << method << raw;
    EXPECT_EQ(raw.find("\r\n\r\n"), raw.size() - 4) << method << raw;
  }
}

TEST_F(FileServing, MissingFileOrFolderGives404) {
  std::filesystem::create_directory(fDir.Path() / "folder");
  // A name that does not exist, a folder, and the empty name that leads to the temporary folder
  // itself.
  for (const char* target : {"/r/nothing.css", "/r/folder", "/r/"}) {
    auto answer = HttpGet(Url(target));
    EXPECT_EQ(answer.Status, 404) << target;
    EXPECT_EQ(answer.Header("content-length"), "0") << target;
  }
}

TEST_F(FileServing, HeadOfFileSendsLengthOnly) {
  Write("beep.wav", std::string(5000, 'w'));
  std::string raw = RawExchange(Port(), "HEAD /r/beep.wav HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("Content-Length: 5000\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n") << raw;
}

} // namespace
} // namespace quillet::http::testing
