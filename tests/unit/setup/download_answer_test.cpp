/*
 * Checks that a file is answered as a download: its bytes are copied into the response with the
 * matching headers, a matching If-Modified-Since gets 304 without a body, and a missing file
 * raises.
 */
#include "setup/download_answer.h"

#include "http/http_date.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillet::setup {
namespace {

// The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
// file is closed before the path is returned.
std::filesystem::path WriteFile(const test::TempDir& aDir, const std::string& aName,
                                const std::string& aBytes) {
  const auto file = aDir.Path() / aName;
  std::ofstream(file, std::ios::binary) << aBytes;
  return file;
}

// Custom headers are whole "Name: value" lines. The match is case-sensitive, the first hit wins,
// and an absent header gives an empty string.
std::string Header(const http::TResponse& aResponse, const std::string& aName) {
  for (const auto& line : aResponse.CustomHeaders) {
    if (line.rfind(aName + ": ", 0) == 0) {
      return line.substr(aName.size() + 2);
    }
  }
  return {};
}

TEST(DownloadAnswerTest, CarriesTheBytesWithTheFileServingHeaders) {
  test::TempDir dir;
  const auto file = WriteFile(dir, "0123.txt", "REGEDIT4\r\nM\xFCller\r\n");
  http::TRequest request;
  http::TResponse response;
  AnswerWithDownload(request, response, file, "fennick-hhs-startup.reg");
  // Removing the file before the checks shows that the response holds its own copy of the content.
  std::filesystem::remove(file);
  EXPECT_EQ(response.ResponseNo, 200);
  EXPECT_EQ(response.ContentText, "REGEDIT4\r\nM\xFCller\r\n");
  EXPECT_EQ(response.ContentType, "text/plain; charset=windows-1252");
  EXPECT_EQ(response.ContentDisposition, "attachment; filename=\"fennick-hhs-startup.reg\";");
  EXPECT_TRUE(http::ParseHttpDate(Header(response, "Last-Modified")).has_value());
  EXPECT_FALSE(response.FileToSend().has_value()) << "nothing is left to stream from the file";
}

// A date an hour after the file time is answered in full just like one an hour before, so the
// distance counts, not merely which is newer. An unreadable date counts as no match.
TEST(DownloadAnswerTest, AnswersNotModifiedOnlyWithinTwoSecondsOfTheFileTime) {
  test::TempDir dir;
  const auto file = WriteFile(dir, "a.reg", "x");
  const auto now = std::chrono::system_clock::now();
  // HTTP dates have whole seconds, so formatting cuts off the fraction; the tolerance absorbs that
  // difference.
  const std::pair<std::string, int> cases[] = {
      {http::FormatHttpDate(now), 304},
      {http::FormatHttpDate(now - std::chrono::hours(1)), 200},
      {http::FormatHttpDate(now + std::chrono::hours(1)), 200},
      {"not a date", 200},
  };
  for (const auto& [since, status] : cases) {
    http::TRequest request;
    request.Headers.emplace_back("If-Modified-Since", since);
    http::TResponse response;
    AnswerWithDownload(request, response, file, "a.reg");
    EXPECT_EQ(response.ResponseNo, status) << since;
    EXPECT_EQ(response.ContentText, status == 304 ? "" : "x") << since;
  }
}

TEST(DownloadAnswerTest, MissingFileRaises) {
  test::TempDir dir;
  http::TRequest request;
  http::TResponse response;
  EXPECT_THROW(AnswerWithDownload(request, response, dir.Path() / "none.reg", "a.reg"),
               std::runtime_error);
}

} // namespace
} // namespace quillet::setup
