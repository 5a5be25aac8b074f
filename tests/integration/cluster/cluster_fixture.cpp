/*
 * Runs a test cluster, in which several server processes share one Redis and one NAV, and drives
 * it as a terminal's browser would. Cluster brings the parts up in dependency order: Redis and the
 * simulator as members, then the optional relay, the servers and last the proxy, which needs the
 * servers' ports. Terminal sends its requests through Send, which carries the session cookie from
 * answer to request. Step and Repeat also depend on the page left by LogInAndOpenApp, since its
 * token goes into the next form.
 */
#include "cluster_fixture.h"

#include <csignal>
#include <stdexcept>
#include <thread>

namespace quillet::cluster::test {

namespace {

std::string Configuration(const std::string& aStore, const std::string& aNavURL) {
  // NAVTimeout long (a terminal's lock lives that long and 2 s): a lock left by a killed server
  // must be taken over when the server's sign of life ends, seconds later, or the terminal's
  // next request would outwait the test client's 30 s.
  // "Versand" speaks NAV's texts: its pages name generated files.
  const auto section = [&aNavURL](int aIndex, const std::string& aCode, const char* aSpeech) {
    return "[Environment" + std::to_string(aIndex) + "]\r\nCode=" + aCode +
           "\r\nNAVWebserviceURI=" + aNavURL +
           "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
           "LoginType=UserPassword\r\nAudioOnSpeech=" +
           aSpeech + "\r\nAudioOnReady=0\r\n\r\n";
  };
  // The common keys must stand before the first section header, or they would belong to that
  // environment.
  return "EnvironmentCount=2\r\nNAVTimeout=60\r\nSessionStore=" + aStore + "\r\n\r\n" +
         section(1, "Lager", "0") + section(2, "Versand", "1");
}

} // namespace

Cluster::Cluster(int aServers, bool aProxy, bool aRelay, const std::string& aNavURL)
    : fNav(std::string(QUILLET_TEST_DIR) + "/cluster_scenario.json") {
  std::string navURL = aNavURL.empty() ? fNav.BaseURL() : aNavURL;
  // The relay forwards to the simulator, so navURL must contain the simulator's port: if find
  // returned npos, replace would throw std::out_of_range. Only the port is exchanged; host and
  // path stay.
  if (aRelay) {
    fRelay = std::make_unique<quillet::test::FaultyRelay>(fNav.Port());
    const std::string port = ":" + std::to_string(fNav.Port());
    navURL.replace(navURL.find(port), port.size(), ":" + std::to_string(fRelay->Port()));
  }
  for (int i = 0; i < aServers; ++i) {
    quillet::test::QuilletOptions options;
    options.Ini = Configuration(fRedis.URL(1), navURL);
    options.Start = false;
    fServers.push_back(std::make_unique<quillet::test::QuilletProcess>(options));
    fServers.back()->StartListening();
  }
  if (aProxy) {
    // The ports keep the order of fServers, so tests use one index for a server here and in the
    // proxy.
    std::vector<std::uint16_t> ports;
    for (const auto& server : fServers)
      ports.push_back(server->Port());
    fProxy = std::make_unique<quillet::test::HaproxyProcess>(ports);
    for (std::size_t i = 0; i < fServers.size(); ++i)
      WaitForHealth(i, 200);
    // HAProxy takes a server in after two good checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }
}

// SIGKILL cannot be caught, so the server gets no chance to save or to release a lock. The entry
// stays in fServers, which keeps the other indexes valid.
void Cluster::KillServer(std::size_t aIndex) {
  fServers.at(aIndex)->Child().Signal(SIGKILL);
  fServers.at(aIndex)->Child().Wait();
}

void Cluster::RestartServer(std::size_t aIndex) {
  quillet::test::QuilletProcess& server = *fServers.at(aIndex);
  server.Child().Signal(SIGTERM);
  // The old process must be gone before the new one can listen on the same port.
  server.Child().Wait();
  server.StartListening();
}

std::string Cluster::ServerURL(std::size_t aIndex) const {
  return "http://127.0.0.1:" + std::to_string(fServers.at(aIndex)->Port());
}

std::string Cluster::Output(std::size_t aIndex) const {
  return fServers.at(aIndex)->Stdout() + fServers.at(aIndex)->Stderr();
}

// Another status counts like a refused connection: both are tried again. The deadline is checked
// between requests only, so a slow last request can exceed it.
bool Cluster::WaitForHealth(std::size_t aIndex, long aStatus) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (quillet::test::HttpGet(ServerURL(aIndex) + "/health/").Status == aStatus)
        return true;
    } catch (const std::exception&) {
      // not listening yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

HttpAnswer Terminal::Get(const std::string& aPath) {
  quillet::test::HttpCall call;
  call.Url = fBaseURL + aPath;
  return Send(std::move(call));
}

HttpAnswer Terminal::Post(const std::string& aPath, const std::string& aForm) {
  quillet::test::HttpCall call;
  call.Method = "POST";
  call.Url = fBaseURL + aPath;
  call.Body = aForm;
  call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
  return Send(std::move(call));
}

HttpAnswer Terminal::Send(quillet::test::HttpCall aCall) {
  if (!fCookie.empty())
    aCall.Headers.push_back("Cookie: session=" + fCookie);
  HttpAnswer answer = quillet::test::Http(aCall);
  const auto [from, to] = answer.Headers.equal_range("set-cookie");
  // With "session=abc; Path=/" the semicolon is at 11, so 11 - 8 = 3 characters, "abc", are kept.
  // Without a semicolon the count is huge and substr stops at the end of the text.
  for (auto it = from; it != to; ++it)
    if (it->second.rfind("session=", 0) == 0)
      fCookie = it->second.substr(8, it->second.find(';') - 8);
  return answer;
}

HttpAnswer Terminal::Follow(HttpAnswer aAnswer) {
  // After five redirects the answer is returned as it is, possibly still a 302.
  for (int i = 0; i < 5 && aAnswer.Status == 302; ++i) {
    // The path only: the location names the configured Servername, not this base URL.
    std::string location = aAnswer.Header("location");
    if (const auto scheme = location.find("://"); scheme != std::string::npos)
      location = location.substr(location.find('/', scheme + 3));
    aAnswer = Get(location);
  }
  return aAnswer;
}

void Terminal::LogInAndOpenApp(const std::string& aCode, const std::string& aApp) {
  const std::string home = "/" + aCode + "/";
  const HttpAnswer login = Get(home);
  const HttpAnswer list = Follow(
      Post(home, "user=LAGER&password=lager&login=&system-page-token=" + TokenOf(login.Body)));
  if (list.Body.find("1 - Z&auml;hlen") == std::string::npos)
    throw std::runtime_error("no app list after the login: " + list.Body);
  const HttpAnswer app = Follow(Post(home, std::string("input=") + (aApp == "ZAEHL" ? "1" : "2") +
                                               "&system-page-token=" + TokenOf(list.Body)));
  if (TokenOf(app.Body).empty() || app.Body.find(aApp) == std::string::npos)
    throw std::runtime_error("the app did not open: " + app.Body);
  // Set only once both checks have passed; a throw leaves the former page in place.
  fPage = app.Body;
}

HttpAnswer Terminal::Step(const std::string& aValue) {
  // Stored before sending, so that Repeat can post the same value and token even when no answer
  // arrived.
  fLastForm = "menge=" + aValue + "&ok=&system-page-token=" + TokenOf(fPage);
  return Repeat();
}

HttpAnswer Terminal::Repeat() {
  HttpAnswer answer = Post("/Lager/ZAEHL/", fLastForm);
  // An error answer leaves fPage alone, so the next Step still takes its token from the last
  // usable page.
  if (answer.Status == 200 && !TokenOf(answer.Body).empty())
    fPage = answer.Body;
  return answer;
}

int Count(const std::string& aText, const std::string& aPart) {
  int count = 0;
  // Searching on from at + 1 counts overlapping matches too: "aa" occurs twice in "aaa".
  for (auto at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1))
    ++count;
  return count;
}

} // namespace quillet::cluster::test
