#pragma once

#include "bench_process.h"

#include <curl/curl.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// What the app step benchmarks share: the NAV simulator and quillet as child processes on free
// loopback ports with temporary folders, and a terminal that keeps its cookies.
namespace quillet::bench {

class TAppSystem {
public:
  // aKeepAlive: terminals may keep their connection to quillet ("KeepAlive=1"; off by default).
  explicit TAppSystem(bool aKeepAlive = false);
  ~TAppSystem();
  TAppSystem(const TAppSystem&) = delete;
  TAppSystem& operator=(const TAppSystem&) = delete;

  std::string Url(const std::string& aPath) const;
  // The simulator's web service base ("http://127.0.0.1:<port>/DynamicsNAV/WS/").
  std::string NavUrl() const;
  std::uint16_t NavPort() const { return fNavPort; }
  pid_t QuilletPid() const { return fQuillet->Pid(); }
  pid_t NavPid() const { return fNav->Pid(); }

private:
  std::string Section(int aIndex, const std::string& aCode, const std::string& aExtra) const;

  std::filesystem::path fFolder;
  std::uint16_t fPort = 0;
  std::uint16_t fNavPort = 0;
  std::unique_ptr<TChild> fNav;
  std::unique_ptr<TChild> fQuillet;
};

// Started once, at the first use, for all benchmarks of the run.
TAppSystem& System();
TAppSystem& KeptSystem();

// One terminal: a curl handle that keeps its cookies (and its connection while quillet does).
class TTerminal {
public:
  TTerminal();
  // The status, or 0 when no answer came.
  long Request(const std::string& aUrl, const char* aForm = nullptr);
  // Opens the login page, logs in as LAGER and opens the counting app "INVZAEHL"; false when
  // any of it failed.
  bool LogIn(const TAppSystem& aSystem, const std::string& aCode);

private:
  std::unique_ptr<CURL, void (*)(CURL*)> fCurl;
};

// The form of one step on the counting screen ("Erfassen"): NAV answers with the same screen
// and a message.
constexpr const char* kCountingStep = "platz=A-01-01&artikel=1000&menge=3&datum=31.12.2026&ok=";

} // namespace quillet::bench
