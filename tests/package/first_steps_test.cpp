// The manual's first steps, from the packages to a terminal's first login, as a German-speaking
// administrator follows them on a Debian machine without systemd (a container, a chroot, a test
// machine): every command of the manual marked as a step ("befehl") runs exactly as written, as
// root in a bash, in a throw-away root; what the manual says the administrator sees ("ausgabe")
// must appear; the browser and terminal steps are the set-up pages, the QR codes and a login
// over HTTP. The README holds the same commands.
//
// The throw-away root is this machine's own file tree under an overlay whose writes go to memory
// (the package database, /opt, /etc/passwd, /var), in a mount namespace of its own and a network
// namespace of its own with only a loopback interface, so that the manual's ports 8082 and 7047
// are free whatever else runs here. /tmp and /run are empty, and nothing in it is systemd.
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::ChildProcess;
using quillet::test::HttpAnswer;
using quillet::test::HttpCall;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// The text of a <pre> block as the browser shows it.
std::string Unescape(std::string aHtml) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&hellip;", "\xE2\x80\xA6"}, {"&amp;", "&"}};
  for (const auto& [entity, text] : entities) {
    for (auto at = aHtml.find(entity); at != std::string::npos;
         at = aHtml.find(entity, at + std::string_view(text).size())) {
      aHtml.replace(at, std::string_view(entity).size(), text);
    }
  }
  return aHtml;
}

// A marked block of the manual: <pre class="<Kind>" data-schritt="<Step>">Text</pre>.
struct TBlock {
  std::string Kind;
  std::string Step;
  std::string Text;
};

std::vector<TBlock> ManualBlocks(const std::string& aManual) {
  std::vector<TBlock> blocks;
  const std::regex block(R"re(<pre class="([a-z ]+)" data-schritt="([a-z]+)">([\s\S]*?)</pre>)re");
  for (auto it = std::sregex_iterator(aManual.begin(), aManual.end(), block);
       it != std::sregex_iterator(); ++it) {
    blocks.push_back({(*it)[1].str(), (*it)[2].str(), Unescape((*it)[3].str())});
  }
  return blocks;
}

std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// Whether the lines the manual shows appear in aOutput in this order, each as a whole line; a
// line that ends with "…" stands for every line that begins with the text before it.
::testing::AssertionResult ShowsLines(const std::string& aOutput, const std::string& aShown) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::vector<std::string> output = Lines(aOutput);
  std::size_t next = 0;
  for (const std::string& expected : Lines(aShown)) {
    const bool prefix = expected.ends_with(ellipsis);
    const std::string text =
        prefix ? expected.substr(0, expected.size() - ellipsis.size()) : expected;
    while (next < output.size() &&
           !(prefix ? output[next].starts_with(text) : output[next] == text)) {
      ++next;
    }
    if (next == output.size()) {
      return ::testing::AssertionFailure()
             << "the line \"" << expected << "\" does not follow in:\n"
             << aOutput;
    }
    ++next;
  }
  return ::testing::AssertionSuccess();
}

// The throw-away root (see the top of this file). Its namespaces live as long as the process
// that made them; everything started inside ends with this object.
class TThrowAwayRoot {
public:
  TThrowAwayRoot() {
    const char* script = R"sh(set -e
mount -t tmpfs quillet-first-steps "$1"
mkdir "$1/upper" "$1/work"
mount -t overlay quillet-first-steps -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$2"
mount -t proc proc "$2/proc"
mount --rbind /dev "$2/dev"
mount -t tmpfs tmpfs "$2/tmp"
mount -t tmpfs tmpfs "$2/run"
echo ready
exec sleep 3600
)sh";
    fHolder = std::make_unique<ChildProcess>(
        "/usr/bin/unshare", std::vector<std::string>{
                                "--mount", "--net", "--propagation", "private", "--", "/bin/sh",
                                "-c", script, "sh", fLayer.Path().string(), fRoot.Path().string()});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (fHolder->Stdout().find("ready") == std::string::npos && fHolder->Running() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    if (fHolder->Stdout().find("ready") == std::string::npos) {
      fProblem = "the throw-away root cannot be made: " + fHolder->Stderr();
      return;
    }
    InNetwork([this] { LoopbackUp(); });
  }

  // Empty when the root is there; else why not.
  const std::string& Problem() const { return fProblem; }
  // Not allowed here at all (a container without the right to make namespaces).
  bool Forbidden() const { return fProblem.find("Operation not permitted") != std::string::npos; }

  // A path inside the root, reachable from outside through the holder's view of the files.
  fs::path Inside(const std::string& aPath) const {
    return fs::path("/proc/" + std::to_string(fHolder->Pid()) + "/root") /
           fRoot.Path().relative_path() / fs::path(aPath).relative_path();
  }

  // aCommand as a root shell runs it in the root, in /tmp, with a login's environment.
  std::unique_ptr<ChildProcess> Start(const std::string& aCommand) const {
    return std::make_unique<ChildProcess>(
        "/usr/bin/nsenter", std::vector<std::string>{
                                "--target",
                                std::to_string(fHolder->Pid()),
                                "--mount",
                                "--net",
                                "--",
                                "/usr/sbin/chroot",
                                fRoot.Path().string(),
                                "/usr/bin/env",
                                "-i",
                                "HOME=/root",
                                "LOGNAME=root",
                                "USER=root",
                                "SHELL=/bin/bash",
                                "TERM=dumb",
                                "LANG=C.UTF-8",
                                "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                "/bin/bash",
                                "-e",
                                "-c",
                                "cd /tmp\n" + aCommand});
  }

  // Runs aCall on a thread of its own inside the root's network namespace: its connections
  // go to the root's loopback interface.
  void InNetwork(const std::function<void()>& aCall) const {
    std::exception_ptr failure;
    std::thread([&] {
      try {
        const int ns = ::open(("/proc/" + std::to_string(fHolder->Pid()) + "/ns/net").c_str(),
                              O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
          throw std::runtime_error("cannot enter the throw-away root's network");
        }
        ::close(ns);
        aCall();
      } catch (...) {
        failure = std::current_exception();
      }
    }).join();
    if (failure) {
      std::rethrow_exception(failure);
    }
  }

private:
  // A new network namespace has its loopback interface down.
  static void LoopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0) {
      ::close(s);
    }
    if (!up) {
      throw std::runtime_error("the loopback interface of the throw-away root stays down");
    }
  }

  TempDir fLayer;
  TempDir fRoot;
  std::unique_ptr<ChildProcess> fHolder;
  std::string fProblem;
};

// The package of aName the fixture built for this version.
fs::path Package(const std::string& aName) {
  for (const auto& entry : fs::directory_iterator(fs::path(QUILLET_PACKAGE_TEST_DIR) / "current")) {
    if (entry.path().filename().string().starts_with(aName + "_")) {
      return entry.path();
    }
  }
  throw std::runtime_error("no package " + aName + " in " QUILLET_PACKAGE_TEST_DIR "/current");
}

// The manual's addresses name the server as the terminals reach it; inside the root that is
// the loopback interface.
std::string Local(std::string aUrl) {
  const std::string server = "http://lager-server:";
  if (aUrl.starts_with(server)) {
    aUrl.replace(0, server.size(), "http://127.0.0.1:");
  }
  return aUrl;
}

// The href of the first link whose text is aCaption.
std::string Link(const std::string& aPage, const std::string& aCaption) {
  const auto caption = aPage.find("\">" + aCaption + "</a>");
  const auto href = aPage.rfind("href=\"", caption);
  if (caption == std::string::npos || href == std::string::npos) {
    return {};
  }
  return aPage.substr(href + 6, caption - href - 6);
}

std::string Decoded(const std::string& aJpeg, const fs::path& aFolder) {
  const fs::path file = aFolder / "code.jpg";
  std::ofstream(file, std::ios::binary) << aJpeg;
  ChildProcess zbar("/usr/bin/zbarimg", {"--nodbus", "--raw", "-q", "-Sbinary", file.string()});
  zbar.Wait();
  std::string text = zbar.Stdout();
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

class TStopwatch {
public:
  // Notes the time since the last step under aStep.
  void Lap(const std::string& aStep) {
    const auto now = std::chrono::steady_clock::now();
    std::cout << "[ step     ] " << aStep << ": "
              << std::chrono::duration_cast<std::chrono::milliseconds>(now - fLast).count() << " ms"
              << std::endl;
    fLast = now;
  }

private:
  std::chrono::steady_clock::time_point fLast = std::chrono::steady_clock::now();
};

TEST(FirstStepsTest, TheManualsStepsRunAsWrittenWithoutSystemd) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "installing packages and making namespaces needs root";
  }
  const fs::path source = QUILLET_SOURCE_DIR;
  const std::string manual = ReadFile(source / "resources/QUILLET-Manual.html");
  const std::vector<TBlock> blocks = ManualBlocks(manual);
  ASSERT_GE(blocks.size(), 10u) << "the manual's first steps are not marked";

  // The README gives the same commands.
  const std::string readme = ReadFile(source / "README.md");
  for (const TBlock& block : blocks) {
    if (block.Kind.starts_with("befehl")) {
      EXPECT_THAT(readme, HasSubstr("```\n" + block.Text + "\n```")) << block.Step;
    }
  }

  TThrowAwayRoot root;
  if (root.Forbidden()) {
    GTEST_SKIP() << root.Problem();
  }
  ASSERT_EQ(root.Problem(), "");
  ASSERT_FALSE(fs::exists(root.Inside("/run/systemd/system")));
  // The administrator copied the two packages to /tmp.
  for (const char* name : {"quillet", "quillet-navsim"}) {
    fs::copy_file(Package(name), root.Inside("/tmp") / Package(name).filename());
  }

  TStopwatch stopwatch;
  std::map<std::string, std::unique_ptr<ChildProcess>> running;
  std::string step;
  auto shown = [&](const std::string& aStep) {
    std::string text;
    for (const TBlock& block : blocks) {
      if (block.Kind == "ausgabe" && block.Step == aStep) {
        text += block.Text + "\n";
      }
    }
    return text;
  };
  for (const TBlock& block : blocks) {
    if (block.Kind == "befehl") {
      auto shell = root.Start(block.Text);
      const auto exitCode = shell->Wait(180s);
      ASSERT_EQ(exitCode, 0) << block.Step << ":\n" << shell->Stdout() << shell->Stderr();
      EXPECT_TRUE(ShowsLines(shell->Stdout(), shown(block.Step))) << block.Step;
      EXPECT_THAT(shell->Stderr(), Not(HasSubstr("rror"))) << block.Step;
      stopwatch.Lap(block.Step);
    } else if (block.Kind == "befehl laeuft") {
      // A console that keeps running: what the manual shows appears there.
      auto& process = running[block.Step] = root.Start(block.Text);
      const std::string expected = shown(block.Step);
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!ShowsLines(process->Stdout(), expected) && process->Running() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
      }
      ASSERT_TRUE(ShowsLines(process->Stdout(), expected)) << block.Step << ":\n"
                                                           << process->Stderr();
      EXPECT_EQ(process->Stderr(), "") << block.Step;
      stopwatch.Lap(block.Step);
    }
  }
  ASSERT_EQ(running.count("starten"), 1u);
  ASSERT_EQ(running.count("simulator"), 1u);

  // The set-up pages, in a browser.
  std::string setup;
  for (const TBlock& block : blocks) {
    if (block.Kind == "adresse" && block.Step == "einrichtung") {
      setup = Local(block.Text);
    }
  }
  ASSERT_EQ(setup, "http://127.0.0.1:8082/setup/");
  const TempDir downloads;
  root.InNetwork([&] {
    const std::string menu = quillet::test::HttpGet(setup).Body;
    for (const char* caption :
         {"QR-Code anzeigen", "Startupdatei erzeugen", "Client Simulator", "Downloads"}) {
      EXPECT_NE(Link(menu, caption), "") << caption << menu;
    }
    stopwatch.Lap("einrichtung");

    // The access point's code and sheet, then the login's.
    const std::string codes = quillet::test::HttpGet(setup + Link(menu, "QR-Code anzeigen")).Body;
    const std::string accessPoint =
        quillet::test::HttpGet(setup + Link(codes, "QR-Code f\xC3\xBCr Zugangspunkt")).Body;
    const std::string address = "http://lager-server:8082/LAGER/";
    const std::string withCode =
        quillet::test::HttpGet(setup + "qrcode-zugangspunkt.html" + Link(accessPoint, address))
            .Body;
    std::smatch image;
    ASSERT_TRUE(std::regex_search(withCode, image, std::regex("<img src=\"(/t/[0-9A-F]+\\.jpg)\"")))
        << withCode;
    EXPECT_EQ(
        Decoded(quillet::test::HttpGet(Local("http://lager-server:8082") + image[1].str()).Body,
                downloads.Path()),
        address);
    const std::string sheet = Link(withCode, "Drucken per PDF");
    EXPECT_TRUE(quillet::test::HttpGet(Local("http://lager-server:8082") + sheet)
                    .Body.starts_with("%PDF-"));
    const std::string login =
        quillet::test::HttpGet(setup + "qrcode-login.html?username=LAGER&password=lager&submit=")
            .Body;
    ASSERT_TRUE(std::regex_search(login, image, std::regex("<img src=\"(/t/[0-9A-F]+\\.jpg)\"")))
        << login;
    EXPECT_EQ(
        Decoded(quillet::test::HttpGet(Local("http://lager-server:8082") + image[1].str()).Body,
                downloads.Path()),
        "LAGER\tlager");
    stopwatch.Lap("qrcodes");

    // The terminal scans the access point, then the login into the user field, and logs in;
    // its browser keeps the session cookie.
    std::string cookie;
    auto browse = [&](const std::string& aMethod, const std::string& aUrl,
                      const std::string& aForm) {
      HttpCall call;
      call.Method = aMethod;
      call.Url = Local(aUrl);
      call.Body = aForm;
      if (!aForm.empty()) {
        call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
      }
      if (!cookie.empty()) {
        call.Headers.push_back("Cookie: " + cookie);
      }
      HttpAnswer answer = quillet::test::Http(call);
      const std::string setCookie = answer.Header("set-cookie");
      if (!setCookie.empty()) {
        cookie = setCookie.substr(0, setCookie.find(';'));
      }
      return answer;
    };
    const std::string loginPage = browse("GET", address, {}).Body;
    for (const char* text : {"Benutzer", "Kennwort", "Anmelden"}) {
      EXPECT_THAT(loginPage, HasSubstr(text));
    }
    const HttpAnswer loggedIn = browse("POST", address, "user=LAGER&password=lager&login=");
    ASSERT_EQ(loggedIn.Status, 302) << loggedIn.Body;
    const std::string next = loggedIn.Header("location");
    EXPECT_THAT(
        browse("GET", next.starts_with("/") ? "http://lager-server:8082" + next : next, {}).Body,
        HasSubstr("1 - Wareneingang"));
    stopwatch.Lap("anmelden");
  });
  EXPECT_THAT(running["simulator"]->Stderr(), HasSubstr("SessionInit"));

  // Enter ends Quillet, Ctrl+C the simulator.
  running["starten"]->WriteStdin("\n");
  EXPECT_EQ(running["starten"]->Wait(30s), 0) << running["starten"]->Stderr();
  running["simulator"]->Signal(SIGINT);
  EXPECT_EQ(running["simulator"]->Wait(30s), 0);
  stopwatch.Lap("beenden");
}

} // namespace
