#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillet::test {

struct HttpAnswer {
  long Status = 0;
  std::string StatusLine;
  // Header names in lower case; a name sent twice keeps every value.
  std::multimap<std::string, std::string> Headers;
  std::string Body;

  std::string Header(const std::string& aLowerName) const;
};

struct HttpCall {
  std::string Method = "GET";
  std::string Url;
  std::vector<std::string> Headers; // "Name: value"
  std::string Body;
  bool HttpVersion10 = false;
  long TimeoutSeconds = 30;
  // The address the connection comes from ("127.0.0.2"); empty: the system's choice.
  std::string LocalAddress;
};

// One request with libcurl; redirects are not followed. Throws when no answer arrives.
HttpAnswer Http(const HttpCall& aCall);
HttpAnswer HttpGet(const std::string& aUrl, const std::vector<std::string>& aHeaders = {});
HttpAnswer HttpPostForm(const std::string& aUrl, const std::string& aBody,
                        const std::vector<std::string>& aHeaders = {});

// Sends raw bytes to 127.0.0.1:aPort and returns everything read until the peer closes.
std::string RawExchange(unsigned short aPort, const std::string& aBytes, int aTimeoutSeconds = 10);

} // namespace quillet::test
