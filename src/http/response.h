#pragma once

#include "http/cookies.h"
#include "http/http_date.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::http {

struct TRequest;

// A file opened for sending. The descriptor is closed with the object unless it was released
// to the server, which then streams from it.
class TOpenFile {
public:
  explicit TOpenFile(int aFd);
  ~TOpenFile();
  TOpenFile(TOpenFile&& aOther) noexcept;
  TOpenFile& operator=(TOpenFile&& aOther) noexcept;
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;

  // Hands the descriptor over; the object no longer closes it.
  int Release();

private:
  int fFd;
};

// The answer a handler builds; the server writes it and closes the connection. Handlers do no
// I/O of their own: a file to send is named here and streamed by the server.
class TResponse {
public:
  int ResponseNo = 200;
  std::string ResponseText; // reason phrase; empty: the standard one for ResponseNo
  std::string ContentText;  // the body (UTF-8 for pages)
  std::string ContentType;  // empty with content: "text/html; charset=utf-8"
  std::string CacheControl; // "Cache-Control" header when not empty
  std::string Pragma;       // "Pragma" header when not empty
  std::string ContentDisposition;
  std::string Location;
  std::vector<std::string> CustomHeaders; // raw "Name: value" lines
  TCookies Cookies;

  // Sets the status and clears an overridden reason phrase.
  void SetResponseNo(int aStatus);
  // Status 302 with a "Location" header.
  void Redirect(const std::string& aURL);

  // Serves a file as a download: 404 when it does not exist, is a symbolic link or is no
  // regular file (the file is opened without following a link, and the opened file is what is
  // checked and sent, so a link planted under a served name serves nothing); 304
  // without body when the request's "If-Modified-Since" lies within 2 s of the file's time;
  // else Last-Modified, a content type from the extension, the length and
  // "attachment; filename="<name>";" unless a disposition was set. aDownloadName replaces the
  // file's own name in the disposition.
  void SmartServeFile(const TRequest& aRequest, const std::filesystem::path& aFile,
                      const std::string& aDownloadName = {});

  // The same answer as SmartServeFile for a regular file whose content and modification time the
  // caller already holds (a file kept in memory); the body is aContent, shared with the caller
  // and sent from there, so an answer never copies the file.
  void ServeFileContent(const TRequest& aRequest, const std::filesystem::path& aFile,
                        TSysTime aModified, std::shared_ptr<const std::string> aContent);

  // What SmartServeFile opened to stream, if anything; the server takes it to send it.
  const std::optional<TOpenFile>& FileToSend() const { return fFileToSend; }
  std::optional<TOpenFile> TakeFileToSend();
  // What ServeFileContent named to send, if anything; the server takes it to send it.
  const std::shared_ptr<const std::string>& SharedContent() const { return fSharedContent; }
  std::shared_ptr<const std::string> TakeSharedContent();

private:
  // The headers of a file answer, or 304 (then false: no body to send).
  bool AnswerFileHead(const TRequest& aRequest, const std::filesystem::path& aFile,
                      TSysTime aModified, const std::string& aDownloadName);

  std::optional<TOpenFile> fFileToSend;
  std::shared_ptr<const std::string> fSharedContent;
};

// The MIME type for a file name's extension (compared in lower case): the built-in table, then
// the host's /etc/mime.types, else "application/octet-stream".
std::string MimeTypeOf(const std::filesystem::path& aFile);

} // namespace quillet::http
