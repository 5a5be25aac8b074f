#include "app_fixture.h"

#include "support/network.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillet::app::test {
namespace {

std::string ReadText(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace

NavSim::NavSim(const std::vector<std::string>& aExtraArguments)
    : fPdfDir(fTemp.Path() / "pdf"), fPort(quillet::test::FreePort()) {
  std::filesystem::create_directories(fPdfDir);
  std::vector<std::string> arguments{
      "--port",     std::to_string(fPort),
      "--scenario", std::string(QUILLET_SOURCE_DIR) + "/demo/navsim-scenario.json",
      "--pdf-dir",  fPdfDir.string()};
  arguments.insert(arguments.end(), aExtraArguments.begin(), aExtraArguments.end());
  fProcess = std::make_unique<quillet::test::ChildProcess>(
      std::filesystem::path(QUILLET_BIN_DIR) / "quillet-navsim", arguments);
  if (!quillet::test::WaitForPort(fPort))
    throw std::runtime_error("quillet-navsim did not start: " + fProcess->Stderr());
}

NavSim::~NavSim() {
  Stop();
}

void NavSim::Stop() {
  if (fProcess && fProcess->Running()) {
    fProcess->Signal(SIGTERM);
    fProcess->Wait();
  }
}

std::string NavSim::BaseURL() const {
  return "http://127.0.0.1:" + std::to_string(fPort) + "/DynamicsNAV/WS/";
}

Quillet::Quillet(const std::string& aNavBaseURL, const std::string& aCommonExtra,
                 const std::string& aLagerExtra, const std::string& aLagerCode)
    : fPort(quillet::test::FreePort()) {
  std::filesystem::create_directories(DataPath());
  std::ofstream ini(DataPath() / "quillet.ini", std::ios::binary);
  ini << "[Common]\r\nPort=" << fPort << "\r\nServername=127.0.0.1\r\nEnvironmentCount=2\r\n"
      << aCommonExtra << "\r\n[Environment1]\r\nCode=" << aLagerCode
      << "\r\nNAVWebserviceURI=" << aNavBaseURL
      << "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
      << "LoginType=UserPassword\r\n"
      << aLagerExtra << "\r\n[Environment2]\r\nCode=Versand\r\nNAVWebserviceURI=" << aNavBaseURL
      << "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
      << "LoginType=UserPasswordSeparated\r\nAudioOnSpeech=0\r\n";
  ini.close();
  Start();
}

Quillet::~Quillet() {
  Stop();
}

void Quillet::Start() {
  fProcess = std::make_unique<quillet::test::ChildProcess>(
      std::filesystem::path(QUILLET_BIN_DIR) / "quillet", std::vector<std::string>{},
      std::map<std::string, std::string>{{"QUILLET_COMMON_APPDATA", fAppData.Path().string()},
                                         {"TMPDIR", fTmp.Path().string()}});
  if (!quillet::test::WaitForPort(fPort))
    throw std::runtime_error("quillet did not start: " + fProcess->Stdout() + fProcess->Stderr());
}

void Quillet::Stop() {
  if (fProcess && fProcess->Running()) {
    fProcess->WriteStdin("\n");
    if (!fProcess->Wait())
      fProcess->Signal(SIGKILL);
  }
}

std::string Quillet::Output() const {
  return fProcess->Stdout() + fProcess->Stderr();
}

std::string Quillet::Url(const std::string& aPath) const {
  return "http://127.0.0.1:" + std::to_string(fPort) + aPath;
}

std::filesystem::path Quillet::DataPath() const {
  return fAppData.Path() / "Fennick" / "QUILLET";
}

std::filesystem::path Quillet::TempPath() const {
  return fTmp.Path() / "Fennick" / "QUILLET";
}

std::string Quillet::SessionFile(const std::string& aCode) const {
  return ReadText(TempPath() / ("Sessions-" + aCode + ".ini"));
}

HttpAnswer Terminal::Exchange(const quillet::test::HttpCall& aCall, const std::string& aPath) {
  quillet::test::HttpCall call = aCall;
  call.Url = fServer.Url(aPath);
  // The browser sends the cookie whose path begins the request's path.
  for (const auto& [path, value] : fCookies)
    if (aPath.compare(0, path.size(), path) == 0)
      call.Headers.push_back("Cookie: session=" + value);
  HttpAnswer answer = quillet::test::Http(call);
  const auto [from, to] = answer.Headers.equal_range("set-cookie");
  for (auto it = from; it != to; ++it) {
    const std::string& header = it->second;
    if (header.rfind("session=", 0) != 0)
      continue;
    const std::string value = header.substr(8, header.find(';') - 8);
    const std::size_t pathAt = header.find("Path=");
    const std::string path = pathAt == std::string::npos
                                 ? "/"
                                 : header.substr(pathAt + 5, header.find(';', pathAt) - pathAt - 5);
    fCookies[path] = value;
  }
  return answer;
}

HttpAnswer Terminal::Get(const std::string& aPath) {
  quillet::test::HttpCall call;
  return Exchange(call, aPath);
}

HttpAnswer Terminal::Post(const std::string& aPath, const std::string& aForm) {
  quillet::test::HttpCall call;
  call.Method = "POST";
  call.Body = aForm;
  call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
  return Exchange(call, aPath);
}

HttpAnswer Terminal::Follow(HttpAnswer aAnswer) {
  for (int i = 0; i < 5 && aAnswer.Status == 302; ++i)
    aAnswer = Get(aAnswer.Header("location"));
  return aAnswer;
}

std::string Terminal::Cookie(const std::string& aPath) const {
  const auto found = fCookies.find(aPath);
  return found == fCookies.end() ? std::string() : found->second;
}

HttpAnswer Terminal::LogIn(const std::string& aCode, const std::string& aUser,
                           const std::string& aPassword) {
  Get("/" + aCode + "/");
  return Follow(Post("/" + aCode + "/", "user=" + aUser + "&password=" + aPassword + "&login="));
}

std::string Rows(const std::string& aPage) {
  std::istringstream lines(aPage);
  std::string line, rows;
  while (std::getline(lines, line))
    if (line.find("<tr>") != std::string::npos)
      rows += line.substr(line.find_first_not_of(' ')) + "\n";
  return rows;
}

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
  const std::size_t key = aFile.find("\r\n" + aKey + "=", section);
  if (key == std::string::npos || (end != std::string::npos && key > end))
    return {};
  const std::size_t start = key + aKey.size() + 3;
  return aFile.substr(start, aFile.find("\r\n", start) - start);
}

} // namespace quillet::app::test
