#pragma once

#include "http/request.h"
#include "http/response.h"

#include <filesystem>
#include <string>

namespace quillet::setup {

// Answers with a small generated file as a download, by the file-serving rules (a type from the
// extension, Last-Modified from the file, 304 to an "If-Modified-Since" within 2 s of the file's
// time, the attachment name aDownloadName), but with the bytes read into the response. The
// file may then be removed at once: the answer no longer depends on it. A text type is declared
// Windows-1252, the encoding of the files made here for Windows terminals.
void AnswerWithDownload(const http::TRequest& aRequest, http::TResponse& aResponse,
                        const std::filesystem::path& aFile, const std::string& aDownloadName);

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
