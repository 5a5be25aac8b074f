#pragma once

#include "support/http_client.h"
#include "support/navsim_process.h"
#include "support/page_token.h"
#include "support/quillet_process.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillet::app::test {

using quillet::test::HttpAnswer;

// quillet-navsim with the demo scenario unless the arguments name another one.
class NavSim : public quillet::test::NavSimProcess {
public:
  explicit NavSim(const std::vector<std::string>& aExtraArguments = {});
};

// The real quillet in console mode with two environments in front of a NAV simulator:
// "Lager" (one-step login) and "Versand" (two-step login). Folders of its own, kept across
// restarts.
class Quillet {
public:
  // aNavBaseURL: the NAV web services; aExtra: lines added to [Common]; aEnvExtra: lines added
  // to the section of "Lager"; aLagerCode: the code configured for "Lager"; aPrintServer: the
  // print system quillet prints to (CUPS_SERVER), "" for none (a booking's print fails, as on a
  // machine without a print system). Only the printing tests, which count the jobs of the
  // shared print stack, name it here.
  Quillet(const std::string& aNavBaseURL, const std::string& aCommonExtra = {},
          const std::string& aLagerExtra = {}, const std::string& aLagerCode = "Lager",
          const std::string& aPrintServer = {});

  void Start() { fProcess.StartListening(); }
  // Ends the console run with Enter (sessions are saved).
  void Stop() { fProcess.Stop(); }
  // Ends the process with SIGKILL, as a crash or the OOM killer does: nothing is saved.
  void Kill();
  std::string Url(const std::string& aPath) const;
  std::uint16_t Port() const { return fProcess.Port(); }
  std::filesystem::path DataPath() const { return fProcess.DataPath(); }
  std::filesystem::path TempPath() const { return fProcess.TempPath(); }
  // The session file of an environment as text.
  std::string SessionFile(const std::string& aCode) const { return fProcess.SessionFile(aCode); }
  // The session file once it holds aText (see QuilletProcess::SessionFileWhen).
  std::string SessionFileWith(const std::string& aCode, const std::string& aText) const {
    return fProcess.SessionFileWhen(
        aCode, [&](const std::string& aFile) { return aFile.find(aText) != std::string::npos; });
  }
  // The session file once it no longer holds aText.
  std::string SessionFileWithout(const std::string& aCode, const std::string& aText) const {
    return fProcess.SessionFileWhen(
        aCode, [&](const std::string& aFile) { return aFile.find(aText) == std::string::npos; });
  }
  std::string Output() const { return fProcess.Stdout() + fProcess.Stderr(); }
  // Standard output alone: the console, where every event is echoed.
  std::string Stdout() const { return fProcess.Stdout(); }
  std::string Stderr() const { return fProcess.Stderr(); }

private:
  quillet::test::QuilletProcess fProcess;
};

// A terminal's browser: keeps the "session" cookies by path and sends them back where the
// browser would; never follows redirects by itself.
class Terminal {
public:
  explicit Terminal(const Quillet& aServer) : fServer(aServer) {}
  // Over HTTPS: aBaseURL ("https://127.0.0.1:<port>") before every path, the server's
  // certificate verified against aCAFile.
  Terminal(const Quillet& aServer, std::string aBaseURL, std::filesystem::path aCAFile)
      : fServer(aServer), fBaseURL(std::move(aBaseURL)), fCAFile(std::move(aCAFile)) {}

  // aHeaders: further request headers ("Name: value"), as a browser adds them.
  HttpAnswer Get(const std::string& aPath, const std::vector<std::string>& aHeaders = {});
  HttpAnswer Post(const std::string& aPath, const std::string& aForm,
                  const std::vector<std::string>& aHeaders = {});
  // Follows redirects (at most 5) and returns the final answer.
  HttpAnswer Follow(HttpAnswer aAnswer);
  // The cookie value the terminal holds for a path ("" when none).
  std::string Cookie(const std::string& aPath) const;
  void SetCookie(const std::string& aPath, const std::string& aValue) { fCookies[aPath] = aValue; }
  // Logs in to /<aCode>/ with the one-step form and follows to the first page.
  HttpAnswer LogIn(const std::string& aCode, const std::string& aUser,
                   const std::string& aPassword);

private:
  HttpAnswer Exchange(const quillet::test::HttpCall& aCall, const std::string& aPath);

  const Quillet& fServer;
  const std::string fBaseURL;
  const std::filesystem::path fCAFile;
  std::map<std::string, std::string> fCookies; // cookie path -> value of "session"
};

// The form rows of a page (the lines holding "<tr>"), one string.
std::string Rows(const std::string& aPage);
using quillet::test::TokenOf;
// The id the page focuses on load, or "".
std::string FocusOf(const std::string& aPage);
// The text of "key=value" in a session file section, or "".
std::string IniValue(const std::string& aFile, const std::string& aSection,
                     const std::string& aKey);

} // namespace quillet::app::test
