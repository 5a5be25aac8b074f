/*
 * Converts between Beast's messages and the handlers' types in both directions. ToRequest splits
 * the target, copies the header lines and fills cookies and parameters. WireAnswer builds the
 * header first and then picks one of four message types by status, content source and HEAD. A
 * status or response text that does not fit the status line, or a file that cannot be read, ends
 * in an exception instead of a message.
 */
#include "http/wire_message.h"

#include "http/ascii.h"
#include "http/cookies.h"
#include "http/response_headers.h"

#include <chrono>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace quillet::http {

namespace {

std::string ReasonOf(int aStatus) {
  return std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(aStatus)));
}

bool IsFormPost(const TRequest& aRequest) {
  if (aRequest.Method != "POST")
    return false;
  // The named copy keeps the characters alive for the view taken from it. Parameters after the
  // semicolon are dropped, so "application/x-www-form-urlencoded; charset=UTF-8" still counts as a
  // form; without a semicolon find gives npos and the whole value is compared.
  std::string type = aRequest.Header("Content-Type");
  return EqualsIgnoringCase(TrimBlanks(std::string_view(type).substr(0, type.find(';'))),
                            "application/x-www-form-urlencoded");
}

// The origin-form part of a target: "http://host:port/a?b" (the absolute form, which a server
// must accept as well) gives "/a?b", and "http://host?b" gives "/?b".
std::string OriginForm(const std::string& aTarget) {
  std::size_t scheme = 0;
  if (aTarget.size() > 7 && EqualsIgnoringCase(std::string_view(aTarget).substr(0, 7), "http://"))
    scheme = 7;
  else if (aTarget.size() > 8 &&
           EqualsIgnoringCase(std::string_view(aTarget).substr(0, 8), "https://"))
    scheme = 8;
  if (scheme == 0)
    return aTarget;
  const std::size_t path = aTarget.find_first_of("/?", scheme);
  if (path == std::string::npos)
    return "/";
  return aTarget[path] == '/' ? aTarget.substr(path) : "/" + aTarget.substr(path);
}

// Statuses whose answers never carry content, and so no length: a 304's length would have to be
// the one of the content it stands for.
bool CarriesNoContent(int aStatus) {
  return (aStatus >= 100 && aStatus < 200) || aStatus == 204 || aStatus == 304;
}

bhttp::response_header<> WireHeader(const TResponse& aResponse, const TAnswerFrame& aFrame,
                                    const std::string& aServerSoftware) {
  // Checked while still signed: the cast below would turn a negative number into a huge one.
  if (aResponse.ResponseNo < 100 || aResponse.ResponseNo > 999)
    throw std::runtime_error("Invalid response status " + std::to_string(aResponse.ResponseNo));
  bhttp::response_header<> header;
  header.version(aFrame.Version);
  header.result(static_cast<unsigned>(aResponse.ResponseNo));
  if (!aResponse.ResponseText.empty()) {
    // A line break would end the status line early and turn the rest of the text into header
    // lines.
    if (aResponse.ResponseText.find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("The response text contains a line break");
    header.reason(aResponse.ResponseText);
  }
  // insert keeps several lines of the same name, such as Set-Cookie, while set below replaces a
  // Connection line already there.
  for (const THeaderLine& line :
       ComposeHeaders(aResponse, aServerSoftware, std::chrono::system_clock::now()))
    header.insert(line.Name, line.Value);
  if (!aFrame.KeepAlive)
    header.set(bhttp::field::connection, "close");
  else if (aFrame.Version < 11)
    header.set(bhttp::field::connection, "keep-alive"); // HTTP/1.1 keeps without saying so
  return header;
}

} // namespace

// Every answer the server gives on its own (not the handler's) is built here.
TResponse ErrorAnswer(int aStatus) {
  TResponse response;
  response.SetResponseNo(aStatus);
  response.ContentType = "text/plain";
  // For 404 the body reads "404 Not Found".
  response.ContentText = std::to_string(aStatus) + " " + ReasonOf(aStatus);
  if (aStatus == 405)
    response.CustomHeaders.push_back("Allow: GET, POST, HEAD");
  return response;
}

TRequest ToRequest(TWireRequest&& aWire, const std::string& aRemoteIP, bool aSecure) {
  TRequest request;
  request.Secure = aSecure;
  request.Method = std::string(aWire.method_string());
  request.Target = std::string(aWire.target());
  const std::string origin = OriginForm(request.Target);
  std::size_t question = origin.find('?');
  request.URI = origin.substr(0, question);
  if (question != std::string::npos)
    request.Query = origin.substr(question + 1);
  request.Version = static_cast<int>(aWire.version());
  request.RemoteIP = aRemoteIP;
  request.Headers.reserve(static_cast<std::size_t>(std::distance(aWire.begin(), aWire.end())));
  for (const auto& field : aWire) {
    request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (field.name() == bhttp::field::cookie)
      ParseCookieHeader(View(field.value()), request.Cookies);
  }
  request.Body = std::move(aWire.body());
  // IsFormPost reads Method and Headers, so both must be filled by now. Form fields are added
  // ahead of those from the query string.
  if (IsFormPost(request))
    request.Params.AddEncoded(request.Body);
  request.Params.AddEncoded(request.Query);
  return request;
}

TAnswer WireAnswer(TResponse&& aResponse, const TAnswerFrame& aFrame,
                   const std::string& aServerSoftware) {
  // Composed while the response is still whole, since its content is taken out further down.
  bhttp::response_header<> header = WireHeader(aResponse, aFrame, aServerSoftware);
  if (CarriesNoContent(aResponse.ResponseNo))
    return TEmptyAnswer(std::move(header));
  if (std::optional<TOpenFile> opened = aResponse.TakeFileToSend()) {
    // The very file the handler opened and checked: no second open by name.
    beast::file descriptor;
    // beast::file closes its descriptor when destroyed, so it is also given back after an error or
    // a HEAD request.
    descriptor.native_handle(opened->Release());
    bhttp::file_body::value_type file;
    beast::error_code error;
    file.reset(std::move(descriptor), error);
    if (error)
      throw std::runtime_error("The requested file cannot be read");
    // Read before the file moves into the message; HEAD needs it too, to announce the length
    // without sending the bytes.
    const std::uint64_t size = file.size();
    if (aFrame.Head) {
      TEmptyAnswer message(std::move(header));
      message.content_length(size);
      return message;
    }
    TFileAnswer message(std::move(header), std::move(file));
    message.content_length(size);
    return message;
  }
  if (std::shared_ptr<const std::string> shared = aResponse.TakeSharedContent()) {
    const std::uint64_t size = shared->size();
    if (aFrame.Head) {
      TEmptyAnswer message(std::move(header));
      message.content_length(size);
      return message;
    }
    // The message becomes a co-owner of the bytes, so they stay valid while it is being written.
    TSharedAnswer message(std::move(header), std::move(shared));
    message.content_length(size);
    return message;
  }
  if (aFrame.Head) {
    TEmptyAnswer message(std::move(header));
    message.content_length(aResponse.ContentText.size());
    return message;
  }
  TStringAnswer message(std::move(header), std::move(aResponse.ContentText));
  // Measured on the message's body, because ContentText has just been moved from.
  message.content_length(message.body().size());
  return message;
}

} // namespace quillet::http
