#include "http/response.h"

#include "http/http_date.h"
#include "http/request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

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

// Opens aFile for reading without following a symbolic link in its last component. O_NONBLOCK
// keeps a planted FIFO from stalling the open; it means nothing for a regular file. Answers -1
// for a file that is missing, a link or not readable; raises when the process is out of
// descriptors, which is no answer about the file.
int OpenNoFollow(const std::filesystem::path& aFile) {
  const int fd = ::open(aFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE))
    throw std::runtime_error("Cannot open the file \"" + aFile.string() +
                             "\": " + std::strerror(errno));
  return fd;
}

} // namespace

TOpenFile::TOpenFile(int aFd) : fFd(aFd) {}

TOpenFile::~TOpenFile() {
  if (fFd >= 0)
    ::close(fFd);
}

TOpenFile::TOpenFile(TOpenFile&& aOther) noexcept : fFd(std::exchange(aOther.fFd, -1)) {}

TOpenFile& TOpenFile::operator=(TOpenFile&& aOther) noexcept {
  if (this != &aOther) {
    if (fFd >= 0)
      ::close(fFd);
    fFd = std::exchange(aOther.fFd, -1);
  }
  return *this;
}

int TOpenFile::Release() {
  return std::exchange(fFd, -1);
}

std::optional<TOpenFile> TResponse::TakeFileToSend() {
  return std::exchange(fFileToSend, std::nullopt);
}

std::shared_ptr<const std::string> TResponse::TakeSharedContent() {
  return std::exchange(fSharedContent, nullptr);
}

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
  fSharedContent.reset();
  const int fd = OpenNoFollow(aFile);
  if (fd < 0) {
    SetResponseNo(404);
    return;
  }
  TOpenFile file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SetResponseNo(404);
    return;
  }
  TSysTime modified{std::chrono::duration_cast<TSysTime::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec))};
  if (AnswerFileHead(aRequest, aFile, modified, aDownloadName))
    fFileToSend.emplace(std::move(file));
}

void TResponse::ServeFileContent(const TRequest& aRequest, const std::filesystem::path& aFile,
                                 TSysTime aModified, std::shared_ptr<const std::string> aContent) {
  fFileToSend.reset();
  fSharedContent.reset();
  if (AnswerFileHead(aRequest, aFile, aModified, {}))
    fSharedContent = std::move(aContent);
}

bool TResponse::AnswerFileHead(const TRequest& aRequest, const std::filesystem::path& aFile,
                               TSysTime aModified, const std::string& aDownloadName) {
  std::string ifModifiedSince = aRequest.Header("If-Modified-Since");
  if (!ifModifiedSince.empty() && IsNotModifiedSince(ifModifiedSince, aModified)) {
    SetResponseNo(304);
    return false;
  }

  std::string stamp = FormatHttpDate(aModified);
  CustomHeaders.push_back("Date: " + stamp);
  CustomHeaders.push_back("Last-Modified: " + stamp);
  ContentType = MimeTypeOf(aFile);
  if (ContentDisposition.empty()) {
    std::string name = aDownloadName.empty() ? aFile.filename().string() : aDownloadName;
    ContentDisposition = "attachment; filename=\"" + QuotableFileName(name) + "\";";
  }
  return true;
}

} // namespace quillet::http
