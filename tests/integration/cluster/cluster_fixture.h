#pragma once

#include "support/faulty_relay.h"
#include "support/haproxy_process.h"
#include "support/http_client.h"
#include "support/navsim_process.h"
#include "support/page_token.h"
#include "support/quillet_process.h"
#include "support/redis_process.h"

#include <memory>
#include <string>
#include <vector>

namespace quillet::cluster::test {

using quillet::test::HttpAnswer;

// Several Quillet servers sharing their sessions in one Redis, in front of one NAV simulator
// whose only app echoes every step's values; optionally HAProxy in front of them.
class Cluster {
public:
  // aRelay: the servers reach the simulator through a relay that can hold an answer back.
  // aNavURL: another NAV the servers use instead of the simulator.
  Cluster(int aServers, bool aProxy, bool aRelay = false, const std::string& aNavURL = {});

  void KillServer(std::size_t aIndex);
  // SIGTERM, then start again in the same folders on the same port.
  void RestartServer(std::size_t aIndex);
  quillet::test::HaproxyProcess& Proxy() { return *fProxy; }
  // "http://127.0.0.1:<port>" of HAProxy, or of server aIndex.
  std::string ProxyURL() const { return fProxy->BaseURL(); }
  std::string ServerURL(std::size_t aIndex) const;
  quillet::test::NavSimProcess& Nav() { return fNav; }
  quillet::test::RedisProcess& Redis() { return fRedis; }
  quillet::test::FaultyRelay& Relay() { return *fRelay; }
  std::string Output(std::size_t aIndex) const;
  // Waits until /health/ of server aIndex answers aStatus; false after 15 s.
  bool WaitForHealth(std::size_t aIndex, long aStatus) const;

private:
  quillet::test::RedisProcess fRedis;
  quillet::test::NavSimProcess fNav;
  std::unique_ptr<quillet::test::FaultyRelay> fRelay;
  std::vector<std::unique_ptr<quillet::test::QuilletProcess>> fServers;
  std::unique_ptr<quillet::test::HaproxyProcess> fProxy;
};

// A terminal's browser against one base URL (HAProxy or a server) in one environment: keeps its
// cookie and the page token of the last page.
class Terminal {
public:
  explicit Terminal(std::string aBaseURL) : fBaseURL(std::move(aBaseURL)) {}

  void SetBaseURL(std::string aBaseURL) { fBaseURL = std::move(aBaseURL); }
  // Logs in to /<aCode>/ as LAGER and opens aApp ("ZAEHL", the echo app, or "SPRICH", which
  // speaks); throws when a page is not the expected one.
  void LogInAndOpenApp(const std::string& aCode = "Lager", const std::string& aApp = "ZAEHL");
  // Posts the form "menge=<aValue>&ok=" from the last page; the answer of a page becomes the
  // last page. Throws when no answer arrives.
  HttpAnswer Step(const std::string& aValue);
  // Posts exactly the form of the last Step again (a re-post).
  HttpAnswer Repeat();
  const std::string& LastPage() const { return fPage; }

  HttpAnswer Get(const std::string& aPath);
  HttpAnswer Post(const std::string& aPath, const std::string& aForm);
  // Follows redirects (at most 5) and returns the final answer.
  HttpAnswer Follow(HttpAnswer aAnswer);
  // Forgets the cookie, as a device that keeps none.
  void DropCookie() { fCookie.clear(); }

private:
  // Sends aCall with the session cookie and keeps the one the answer sets.
  HttpAnswer Send(quillet::test::HttpCall aCall);

  std::string fBaseURL;
  std::string fCookie;
  std::string fPage;
  std::string fLastForm;
};

using quillet::test::TokenOf;
// How often aPart occurs in aText.
int Count(const std::string& aText, const std::string& aPart);

inline constexpr const char* kOutcomeUnknown =
    "Ob NAV die letzte Eingabe ausgef&uuml;hrt hat, ist unbekannt; bitte das Ergebnis pr&uuml;fen.";
inline constexpr const char* kStoreUnreachable =
    "Der Sitzungsspeicher ist nicht erreichbar. Bitte gleich erneut versuchen.";
inline constexpr const char* kLoginForm = "name=\"password\"";

} // namespace quillet::cluster::test
