/*
 * Runs the server against a simulated NAV and talks to it the way a browser would. A Quillet
 * starts the server process with two environments that share one NAV address, and a Terminal sends
 * requests to it or to a base URL of its own. All requests of a Terminal pass through Exchange,
 * which keeps the session cookies between calls, so the order of calls matters. The free functions
 * at the end pick single facts out of pages and INI text for comparison.
 */
#include "app_fixture.h"

#include <csignal>
#include <sstream>

namespace quillet::app::test {
namespace {

// aCommonExtra lands ahead of the first environment's section and aLagerExtra at the end of it.
// Each may hold several lines parted by "\r\n", and needs none at its end because the next section
// header brings its own.
quillet::test::QuilletOptions Configuration(const std::string& aNavBaseURL,
                                            const std::string& aCommonExtra,
                                            const std::string& aLagerExtra,
                                            const std::string& aLagerCode,
                                            const std::string& aPrintServer) {
  quillet::test::QuilletOptions options;
  if (!aPrintServer.empty())
    options.Environment["CUPS_SERVER"] = aPrintServer;
  options.Ini = "EnvironmentCount=2\r\n" + aCommonExtra +
                "\r\n[Environment1]\r\nCode=" + aLagerCode + "\r\nNAVWebserviceURI=" + aNavBaseURL +
                "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
                "LoginType=UserPassword\r\n" +
                aLagerExtra +
                "\r\n[Environment2]\r\nCode=Versand\r\nNAVWebserviceURI=" + aNavBaseURL +
                "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
                "LoginType=UserPasswordSeparated\r\nAudioOnSpeech=0\r\n";
  // The Quillet constructor calls Start itself once the process object exists.
  options.Start = false;
  return options;
}

} // namespace

NavSim::NavSim(const std::vector<std::string>& aExtraArguments)
    : NavSimProcess(std::string(QUILLET_SOURCE_DIR) + "/demo/navsim-scenario.json",
                    aExtraArguments) {}

Quillet::Quillet(const std::string& aNavBaseURL, const std::string& aCommonExtra,
                 const std::string& aLagerExtra, const std::string& aLagerCode,
                 const std::string& aPrintServer)
    : fProcess(Configuration(aNavBaseURL, aCommonExtra, aLagerExtra, aLagerCode, aPrintServer)) {
  Start();
}

// SIGKILL cannot be caught, so the server ends without running its shutdown code. Waiting
// afterwards makes sure the process is gone when this returns.
void Quillet::Kill() {
  fProcess.Child().Signal(SIGKILL);
  fProcess.Child().Wait();
}

std::string Quillet::Url(const std::string& aPath) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + aPath;
}

HttpAnswer Terminal::Exchange(const quillet::test::HttpCall& aCall, const std::string& aPath) {
  quillet::test::HttpCall call = aCall;
  call.Url = fBaseURL.empty() ? fServer.Url(aPath) : fBaseURL + aPath;
  call.CAFile = fCAFile;
  // The browser sends the cookie whose path begins the request's path.
  for (const auto& [path, value] : fCookies)
    if (aPath.compare(0, path.size(), path) == 0)
      call.Headers.push_back("Cookie: session=" + value);
  HttpAnswer answer = quillet::test::Http(call);
  // An answer may set several cookies; for the same path the last one wins.
  const auto [from, to] = answer.Headers.equal_range("set-cookie");
  for (auto it = from; it != to; ++it) {
    const std::string& header = it->second;
    if (header.rfind("session=", 0) != 0)
      continue;
    // 8 is the length of "session=": "session=abc; Path=/Lager/" gives the value "abc" and the
    // path "/Lager/". Without a closing ";" the length stays huge and substr takes the rest of the
    // header.
    const std::string value = header.substr(8, header.find(';') - 8);
    const std::size_t pathAt = header.find("Path=");
    const std::string path = pathAt == std::string::npos
                                 ? "/"
                                 : header.substr(pathAt + 5, header.find(';', pathAt) - pathAt - 5);
    fCookies[path] = value;
  }
  return answer;
}

HttpAnswer Terminal::Get(const std::string& aPath, const std::vector<std::string>& aHeaders) {
  quillet::test::HttpCall call;
  call.Headers = aHeaders;
  return Exchange(call, aPath);
}

// aForm goes out as it is, so the caller encodes it.
HttpAnswer Terminal::Post(const std::string& aPath, const std::string& aForm,
                          const std::vector<std::string>& aHeaders) {
  quillet::test::HttpCall call;
  call.Method = "POST";
  call.Body = aForm;
  call.Headers = aHeaders;
  call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
  return Exchange(call, aPath);
}

// Stops after five redirects and then returns the last answer, even if it is another 302. The
// location must be a path, because Exchange puts the server's address in front of it.
HttpAnswer Terminal::Follow(HttpAnswer aAnswer) {
  for (int i = 0; i < 5 && aAnswer.Status == 302; ++i)
    aAnswer = Get(aAnswer.Header("location"));
  return aAnswer;
}

// Matches the cookie's path exactly, unlike Exchange, which goes by prefix.
std::string Terminal::Cookie(const std::string& aPath) const {
  const auto found = fCookies.find(aPath);
  return found == fCookies.end() ? std::string() : found->second;
}

// The first Get lets the server set its cookie, which the Post then carries. User and password are
// put into the form unencoded.
HttpAnswer Terminal::LogIn(const std::string& aCode, const std::string& aUser,
                           const std::string& aPassword) {
  Get("/" + aCode + "/");
  return Follow(Post("/" + aCode + "/", "user=" + aUser + "&password=" + aPassword + "&login="));
}

// Finds only rows whose bare "<tr>" tag is in the line, and drops the indentation so that nesting
// does not affect a comparison.
std::string Rows(const std::string& aPage) {
  std::istringstream lines(aPage);
  std::string line, rows;
  while (std::getline(lines, line))
    if (line.find("<tr>") != std::string::npos)
      rows += line.substr(line.find_first_not_of(' ')) + "\n";
  return rows;
}

// Takes the id from the first such call in the page; empty when there is none.
std::string FocusOf(const std::string& aPage) {
  const std::string marker = "document.getElementById(\"";
  const std::size_t at = aPage.find(marker);
  if (at == std::string::npos)
    return {};
  const std::size_t start = at + marker.size();
  return aPage.substr(start, aPage.find('"', start) - start);
}

std::string IniValue(const std::string& aFile, const std::string& aSection,
                     const std::string& aKey) {
  const std::size_t section = aFile.find("[" + aSection + "]\r\n");
  if (section == std::string::npos)
    return {};
  const std::size_t end = aFile.find("\r\n[", section + 1);
  // The leading line break keeps "Code" from matching inside a longer key. The header's own line
  // break serves for the first key, and a hit beyond the next section header is refused below.
  const std::size_t key = aFile.find("\r\n" + aKey + "=", section);
  if (key == std::string::npos || (end != std::string::npos && key > end))
    return {};
  // The 3 covers "\r\n" and "=". In "[Environment1]\r\nCode=Lager" the key is found at 14, so the
  // value starts at 14 + 4 + 3 = 21.
  const std::size_t start = key + aKey.size() + 3;
  return aFile.substr(start, aFile.find("\r\n", start) - start);
}

} // namespace quillet::app::test
