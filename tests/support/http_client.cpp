#include "support/http_client.h"

#include "text/ascii.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace quillet::test {

namespace {

std::size_t CollectBody(char* aData, std::size_t aSize, std::size_t aCount, void* aTarget) {
  static_cast<std::string*>(aTarget)->append(aData, aSize * aCount);
  // libcurl takes any count other than the one it passed in as an error and aborts the transfer.
  return aSize * aCount;
}

std::size_t CollectHeader(char* aData, std::size_t aSize, std::size_t aCount, void* aTarget) {
  auto* answer = static_cast<HttpAnswer*>(aTarget);
  std::string line(aData, aSize * aCount);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
    line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    answer->StatusLine = line;
    answer->Headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    const std::string name = text::AsciiLowerCopy(std::string_view(line).substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    answer->Headers.emplace(name, value);
  }
  return aSize * aCount;
}

} // namespace

std::string HttpAnswer::Header(const std::string& aLowerName) const {
  auto found = Headers.find(aLowerName);
  return found == Headers.end() ? std::string() : found->second;
}

HttpAnswer Http(const HttpCall& aCall) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    throw std::runtime_error("curl_easy_init failed");
  HttpAnswer answer;
  curl_slist* headers = nullptr;
  for (const auto& header : aCall.Headers)
    headers = curl_slist_append(headers, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                         curl_slist_free_all);
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, aCall.Url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, aCall.TimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.Body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer);
  if (!aCall.CAFile.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, aCall.CAFile.c_str());
  const std::string localAddress = "host!" + aCall.LocalAddress;
  if (!aCall.LocalAddress.empty())
    curl_easy_setopt(handle, CURLOPT_INTERFACE, localAddress.c_str());
  if (aCall.HttpVersion10)
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (aCall.Method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (aCall.Method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, aCall.Body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(aCall.Body.size()));
  } else if (aCall.Method != "GET") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, aCall.Method.c_str());
  }
  CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK)
    throw std::runtime_error(std::string("HTTP request failed: ") + curl_easy_strerror(result));
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.Status);
  return answer;
}

HttpAnswer HttpGet(const std::string& aUrl, const std::vector<std::string>& aHeaders) {
  HttpCall call;
  call.Url = aUrl;
  call.Headers = aHeaders;
  return Http(call);
}

HttpAnswer HttpPostForm(const std::string& aUrl, const std::string& aBody,
                        const std::vector<std::string>& aHeaders) {
  HttpCall call;
  call.Method = "POST";
  call.Url = aUrl;
  call.Body = aBody;
  call.Headers = aHeaders;
  call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
  return Http(call);
}

std::string RawExchange(unsigned short aPort, const std::string& aBytes, int aTimeoutSeconds) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error("socket() failed");
  // Closes the socket on every way out, including the throws below. The guard points at the local
  // fd, which is declared before it and so outlives it.
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* aFd) { close(*aFd); });
  timeval timeout{aTimeoutSeconds, 0};
  // The limit applies to each recv, not to the whole exchange, so a peer that keeps sending small
  // pieces can hold the call for longer.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    throw std::runtime_error("cannot connect to the test server");
  if (!aBytes.empty() && send(fd, aBytes.data(), aBytes.size(), MSG_NOSIGNAL) < 0)
    throw std::runtime_error("cannot send to the test server");
  std::string received;
  char buffer[4096];
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    // A close, an error and a time-out all end the loop alike, and the caller gets what had
    // arrived by then.
    if (got <= 0)
      break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

} // namespace quillet::test
