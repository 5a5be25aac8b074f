/*
 * Answers a request with a file's bytes, or with an empty 304 when the client's copy is recent
 * enough. The file's time is taken first and serves both the comparison and the headers; the
 * content is read after that. A file that cannot be examined or opened raises before the response
 * is changed.
 */
#include "setup/download_answer.h"

#include "http/http_date.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillet::setup {

namespace {

http::TSysTime FileTime(const std::filesystem::path& aFile) {
  struct stat info {};
  if (::stat(aFile.c_str(), &info) != 0) {
    throw std::runtime_error("The file \"" + aFile.string() +
                             "\" cannot be read: " + std::strerror(errno));
  }
  // Seconds and nanoseconds are added before the cast, so the fraction survives as far as the
  // clock type can hold it.
  return http::TSysTime{std::chrono::duration_cast<http::TSysTime::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec))};
}

std::string ReadFileBytes(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) {
    throw std::runtime_error("The file \"" + aFile.string() + "\" cannot be read.");
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw std::runtime_error("The file \"" + aFile.string() + "\" cannot be read.");
  }
  return bytes;
}

} // namespace

void AnswerWithDownload(const http::TRequest& aRequest, http::TResponse& aResponse,
                        const std::filesystem::path& aFile, const std::string& aDownloadName) {
  const auto modified = FileTime(aFile);
  // Decided before the file is opened: an unchanged file costs one stat call and no read.
  if (http::IsNotModifiedSince(aRequest.Header("If-Modified-Since"), modified)) {
    aResponse.SetResponseNo(304);
    aResponse.ContentText.clear();
    return;
  }
  aResponse.ContentText = ReadFileBytes(aFile);
  aResponse.ContentType = http::MimeTypeOf(aFile);
  // Generated text downloads are written in Windows-1252 for Windows terminals.
  if (aResponse.ContentType.rfind("text/", 0) == 0 &&
      aResponse.ContentType.find("charset") == std::string::npos) {
    aResponse.ContentType += "; charset=windows-1252";
  }
  aResponse.ContentDisposition = "attachment; filename=\"" + aDownloadName + "\";";
  const std::string stamp = http::FormatHttpDate(modified);
  aResponse.CustomHeaders.push_back("Date: " + stamp);
  aResponse.CustomHeaders.push_back("Last-Modified: " + stamp);
}

} // namespace quillet::setup
