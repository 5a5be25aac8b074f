#pragma once

#include "http/request.h"
#include "http/response.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillet::setup {

// Answers with a small generated file as a download, by the file-serving rules (a type from the
// extension, Last-Modified from the file, 304 to an "If-Modified-Since" within 2 s of the file's
// time, the attachment name aDownloadName), but with the bytes read into the response. The
// file may then be removed at once: the answer no longer depends on it.
void AnswerWithDownload(const http::TRequest& aRequest, http::TResponse& aResponse,
                        const std::filesystem::path& aFile, const std::string& aDownloadName);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::chrono::system_clock::time_point aTime);
// Reads the three date forms HTTP allows (RFC 1123, RFC 850, asctime); nothing when unreadable.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view aText);

// Removes a file when it goes out of scope (errors ignored: the file may never have been made).
class TRemoveFileGuard {
public:
  explicit TRemoveFileGuard(std::filesystem::path aFile) : fFile(std::move(aFile)) {}
  ~TRemoveFileGuard() {
    std::error_code ignored;
    std::filesystem::remove(fFile, ignored);
  }
  TRemoveFileGuard(const TRemoveFileGuard&) = delete;
  TRemoveFileGuard& operator=(const TRemoveFileGuard&) = delete;

private:
  std::filesystem::path fFile;
};

} // namespace quillet::setup
