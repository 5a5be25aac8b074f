/*
 * Builds a private test installation in a temporary folder and drives it over HTTP. The
 * constructor picks the ports, writes the configuration, starts both processes and returns once
 * both ports accept connections. Terminals then log in and post forms through one reused curl
 * handle, judged by status alone, as the bodies are dropped.
 */
#include "app_system.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace quillet::bench {

namespace fs = std::filesystem;

TAppSystem::TAppSystem(bool aKeepAlive) {
  // The servers are looked up beside the benchmark's own folder: /b/bench/x leads to /b/bin.
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
  // The process id separates parallel runs, the suffix the two systems that one run can hold.
  fFolder = fs::temp_directory_path() /
            ("quillet-bench-" + std::to_string(getpid()) + (aKeepAlive ? "-kept" : ""));
  fs::create_directories(fFolder / "appdata/Fennick/QUILLET");
  fs::create_directories(fFolder / "tmp");
  fs::create_directories(fFolder / "pdf");
  // Both ports must be drawn before the configuration is written, because Section puts the
  // simulator's port into it through NavUrl.
  fNavPort = FreePort();
  fPort = FreePort();
  std::ofstream(fFolder / "appdata/Fennick/QUILLET/quillet.ini")
      << "[Common]\nPort=" << fPort << "\nServername=127.0.0.1\nEnvironmentCount=2\n"
      << "KeepAlive=" << (aKeepAlive ? 1 : 0) << "\n"
      << Section(1, "Lager", "AudioOnSpeech=1") << Section(2, "Versand", "AudioOnSpeech=0");
  fNav = std::make_unique<TChild>(
      bin / "quillet-navsim",
      std::vector<std::string>{"--port", std::to_string(fNavPort), "--scenario",
                               QUILLET_SOURCE_DIR "/demo/navsim-scenario.json", "--pdf-dir",
                               (fFolder / "pdf").string()},
      std::vector<std::string>{}, fFolder / "navsim.log");
  fQuillet = std::make_unique<TChild>(
      bin / "quillet", std::vector<std::string>{},
      std::vector<std::string>{"QUILLET_COMMON_APPDATA=" + (fFolder / "appdata").string(),
                               "TMPDIR=" + (fFolder / "tmp").string()},
      fFolder / "quillet.log");
  // A throw here skips the destructor, so the folder with the logs stays for reading, while the
  // members still end their processes.
  if (!WaitForPort(fNavPort) || !WaitForPort(fPort))
    throw std::runtime_error("quillet or quillet-navsim did not start; see " + fFolder.string());
}

TAppSystem::~TAppSystem() {
  // Each reset waits for its process to exit, quillet first, so neither still writes when the
  // folder goes.
  fQuillet.reset();
  fNav.reset();
  std::error_code error;
  fs::remove_all(fFolder, error);
}

std::string TAppSystem::Url(const std::string& aPath) const {
  return "http://127.0.0.1:" + std::to_string(fPort) + aPath;
}

std::string TAppSystem::NavUrl() const {
  return "http://127.0.0.1:" + std::to_string(fNavPort) + "/DynamicsNAV/WS/";
}

std::string TAppSystem::Section(int aIndex, const std::string& aCode,
                                const std::string& aExtra) const {
  return "[Environment" + std::to_string(aIndex) + "]\nCode=" + aCode +
         "\nNAVWebserviceURI=" + NavUrl() +
         "\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS%20AG\n" + aExtra + "\n";
}

TAppSystem& System() {
  // Benchmark threads may arrive together: one constructs, the others wait. If construction
  // throws, the next call tries again.
  static TAppSystem system;
  return system;
}

TAppSystem& KeptSystem() {
  static TAppSystem system(true);
  return system;
}

namespace {

// Returning less than the full size would make curl abort the transfer.
std::size_t Discard(char*, std::size_t aSize, std::size_t aCount, void*) {
  return aSize * aCount;
}

} // namespace

TTerminal::TTerminal() : fCurl(curl_easy_init(), curl_easy_cleanup) {
  curl_easy_setopt(fCurl.get(), CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(fCurl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(fCurl.get(), CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(fCurl.get(), CURLOPT_TIMEOUT, 30L);
}

long TTerminal::Request(const std::string& aUrl, const char* aForm) {
  curl_easy_setopt(fCurl.get(), CURLOPT_URL, aUrl.c_str());
  // The handle remembers its last method, so each call sets it anew.
  if (aForm)
    curl_easy_setopt(fCurl.get(), CURLOPT_POSTFIELDS, aForm);
  else
    curl_easy_setopt(fCurl.get(), CURLOPT_HTTPGET, 1L);
  long status = 0;
  if (curl_easy_perform(fCurl.get()) == CURLE_OK)
    curl_easy_getinfo(fCurl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool TTerminal::LogIn(const TAppSystem& aSystem, const std::string& aCode) {
  const std::string home = aSystem.Url("/" + aCode + "/");
  Request(home);
  // Redirects are not followed, so the login's 302 itself is seen; any other status ends the login
  // here.
  return Request(home, "user=LAGER&password=lager&login=") == 302 &&
         Request(home + "INVZAEHL/") == 200;
}

} // namespace quillet::bench
