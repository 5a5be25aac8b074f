#include "http/response.h"

#include "http/http_date.h"
#include "http/request.h"

#include <sys/stat.h>

namespace quillet::http {

namespace {

// The file name as it may stand between the quotes of a Content-Disposition header.
std::string QuotableFileName(const std::string& aName) {
  std::string result;
  for (char c : aName) {
    auto u = static_cast<unsigned char>(c);
    result += (u < 0x20 || c == '"' || c == '\\' || u == 0x7F) ? '_' : c;
  }
  return result;
}

} // namespace

void TResponse::SetResponseNo(int aStatus) {
  ResponseNo = aStatus;
  ResponseText.clear();
}

void TResponse::Redirect(const std::string& aURL) {
  SetResponseNo(302);
  Location = aURL;
}

void TResponse::SmartServeFile(const TRequest& aRequest, const std::filesystem::path& aFile,
                               const std::string& aDownloadName) {
  fFileToSend.reset();
  struct stat info {};
  if (::stat(aFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetResponseNo(404);
    return;
  }
  TSysTime modified{std::chrono::duration_cast<TSysTime::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec))};

  std::string ifModifiedSince = aRequest.Header("If-Modified-Since");
  if (!ifModifiedSince.empty() && IsNotModifiedSince(ifModifiedSince, modified)) {
    SetResponseNo(304);
    return;
  }

  std::string stamp = FormatHttpDate(modified);
  CustomHeaders.push_back("Date: " + stamp);
  CustomHeaders.push_back("Last-Modified: " + stamp);
  ContentType = MimeTypeOf(aFile);
  if (ContentDisposition.empty()) {
    std::string name = aDownloadName.empty() ? aFile.filename().string() : aDownloadName;
    ContentDisposition = "attachment; filename=\"" + QuotableFileName(name) + "\";";
  }
  fFileToSend = aFile;
}

} // namespace quillet::http
