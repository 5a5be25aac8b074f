// The Debian packages as an administrator meets them. The ctest fixture "package_build" makes
// them from this build tree with cpack: the server and the simulator with the project's version,
// and the server with a higher version (the same program), the upgrade. These tests read them,
// check them with lintian, and install the server with dpkg into a throw-away root, where the
// installed program serves terminals in front of the NAV simulator, is upgraded while it runs,
// and is removed and purged. first_steps_test.cpp follows the manual's first steps with them.
#include "host/handheld_windows_service.h"
#include "platform/systemd_service_controller.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/navsim_process.h"
#include "support/network.h"
#include "support/notify_socket.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillet::test::ChildProcess;
using quillet::test::HttpAnswer;
using quillet::test::HttpCall;
using quillet::test::HttpGet;
using quillet::test::NavSimProcess;
using quillet::test::ReadFile;
using quillet::test::TempDir;
using quillet::test::TNotifySocket;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kPrefix = "/opt/quillet";
const std::string kVersion = QUILLET_VERSION;
const std::string kUpgradeVersion = QUILLET_VERSION "+1";

void WriteFile(const fs::path& aPath, const std::string& aText) {
  fs::create_directories(aPath.parent_path());
  std::ofstream(aPath, std::ios::binary | std::ios::trunc) << aText;
}

struct TRun {
  int ExitCode = -1;
  std::string Stdout;
  std::string Stderr;
};

TRun RunTool(const fs::path& aProgram, const std::vector<std::string>& aArguments,
             const std::map<std::string, std::string>& aEnvironment = {}) {
  ChildProcess child(aProgram, aArguments, aEnvironment);
  child.CloseStdin();
  const auto exitCode = child.Wait(120s);
  return {exitCode.value_or(-1), child.Stdout(), child.Stderr()};
}

// The package aName ("quillet", "quillet-navsim") the fixture built into
// build/package-test/<aKind>/.
fs::path Package(const std::string& aKind, const std::string& aName = "quillet") {
  for (const auto& entry : fs::directory_iterator(fs::path(QUILLET_PACKAGE_TEST_DIR) / aKind)) {
    if (entry.path().extension() == ".deb" &&
        entry.path().filename().string().starts_with(aName + "_")) {
      return entry.path();
    }
  }
  throw std::runtime_error("no package " + aName + " in " QUILLET_PACKAGE_TEST_DIR "/" + aKind);
}

std::string Field(const fs::path& aPackage, const std::string& aName) {
  const TRun run = RunTool("/usr/bin/dpkg-deb", {"--field", aPackage.string(), aName});
  std::string value = run.Stdout;
  while (!value.empty() && value.back() == '\n') {
    value.pop_back();
  }
  return value;
}

// The package names in a Depends field, without versions and alternatives' bars.
std::set<std::string> DependencyNames(const std::string& aDepends) {
  std::set<std::string> names;
  std::istringstream words(aDepends);
  std::string word;
  bool inVersion = false;
  while (words >> word) {
    if (word.front() == '(') {
      inVersion = true;
    }
    if (!inVersion && word != "|") {
      while (!word.empty() && word.back() == ',') {
        word.pop_back();
      }
      names.insert(word);
    }
    if (word.find(')') != std::string::npos) {
      inVersion = false;
    }
  }
  return names;
}

// The unit "quillet /install" writes when run from the packaged program.
std::string InstallUnit() {
  class TPackagedService : public quillet::host::THandheldWindowsService {
  public:
    TPackagedService() : THandheldWindowsService(DefaultServiceOptions()) {}

  protected:
    std::string ExecutablePath() const override { return (kPrefix / "quillet").string(); }
  };
  return quillet::platform::SystemdUnitText(TPackagedService().Definition());
}

class PackageTest : public ::testing::Test {
protected:
  void SetUp() override {
    fPackage = Package("current");
    ASSERT_EQ(RunTool("/usr/bin/dpkg-deb", {"--extract", fPackage.string(), fFiles.Path().string()})
                  .ExitCode,
              0);
    ASSERT_EQ(
        RunTool("/usr/bin/dpkg-deb", {"--control", fPackage.string(), fControl.Path().string()})
            .ExitCode,
        0);
  }

  fs::path fPackage;
  TempDir fFiles;
  TempDir fControl;
};

TEST_F(PackageTest, HoldsTheServerItsUnitAndItsDocumentation) {
  const fs::path root = fFiles.Path();
  const fs::path source = QUILLET_SOURCE_DIR;
  const fs::path program = root / "opt/quillet/quillet";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(ReadFile(root / "opt/quillet/quillet.ini"), ReadFile(source / "dist/quillet.ini"));
  for (const auto& entry : fs::recursive_directory_iterator(source / "resources")) {
    const fs::path relative = fs::relative(entry.path(), source / "resources");
    EXPECT_TRUE(fs::exists(root / "opt/quillet/Resources" / relative)) << relative;
  }

  // The unit as "/install" writes it for /opt/quillet/quillet, in the folder of packaged units.
  const fs::path unit = root / "lib/systemd/system/Quillet.service";
  EXPECT_EQ(ReadFile(unit), InstallUnit());
  EXPECT_THAT(ReadFile(unit), HasSubstr("\nExecStart=\"/opt/quillet/quillet\"\n"));
  EXPECT_FALSE(fs::exists(root / "etc")) << "the package must leave /etc/systemd to the admin";

  const fs::path doc = root / "usr/share/doc/quillet";
  EXPECT_EQ(ReadFile(doc / "README.md"), ReadFile(source / "README.md"));
  EXPECT_THAT(ReadFile(doc / "copyright"), HasSubstr("Upstream-Name: Quillet"));
  EXPECT_TRUE(fs::is_regular_file(doc / "changelog.gz"));
  ASSERT_TRUE(fs::is_symlink(doc / "QUILLET-Manual.html"));
  EXPECT_EQ(fs::read_symlink(doc / "QUILLET-Manual.html"),
            kPrefix / "Resources/QUILLET-Manual.html");

  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("navsim"))) << entry.path();
  }
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    const fs::path file = fControl.Path() / script;
    ASSERT_TRUE(fs::is_regular_file(file)) << script;
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::mask, static_cast<fs::perms>(0755))
        << script;
  }
}

TEST_F(PackageTest, ControlFieldsNameTheLibrariesAndNothingOfTheTests) {
  const std::string architecture = RunTool("/usr/bin/dpkg", {"--print-architecture"}).Stdout;
  EXPECT_EQ(Field(fPackage, "Package"), "quillet");
  EXPECT_EQ(Field(fPackage, "Version"), kVersion);
  EXPECT_EQ(Field(fPackage, "Architecture") + "\n", architecture);
  EXPECT_EQ(fPackage.filename(),
            "quillet_" + kVersion + "_" + architecture.substr(0, architecture.size() - 1) + ".deb");
  EXPECT_THAT(Field(fPackage, "Maintainer"), HasSubstr("@"));
  EXPECT_EQ(Field(fPackage, "Section"), "net");
  EXPECT_EQ(Field(fPackage, "Priority"), "optional");
  EXPECT_THAT(Field(fPackage, "Description"), HasSubstr("\n "));

  const std::set<std::string> depends = DependencyNames(Field(fPackage, "Depends"));
  for (const char* needed :
       {"libc6", "libcurl4", "libcups2", "libespeak-ng1", "libpoppler-cpp0v5", "passwd"}) {
    EXPECT_EQ(depends.count(needed), 1u) << needed;
  }
  for (const std::string& name : depends) {
    for (const char* test : {"gtest", "gmock", "benchmark", "zbar", "chromium", "node", "ipp"}) {
      EXPECT_THAT(name, Not(HasSubstr(test)));
    }
  }

  // "apt install ./quillet_*.deb" finds everything it needs on a machine that built it.
  const TRun apt = RunTool("/usr/bin/apt-get", {"install", "--simulate", "--no-download",
                                                "--no-install-recommends", fPackage.string()});
  EXPECT_EQ(apt.ExitCode, 0) << apt.Stdout << apt.Stderr;
  EXPECT_THAT(apt.Stdout, HasSubstr("Inst quillet "));
}

TEST_F(PackageTest, LintianReportsNoError) {
  for (const fs::path& package : {fPackage, Package("current", "quillet-navsim")}) {
    const TRun lintian = RunTool("/usr/bin/lintian", {"--fail-on", "error", package.string()});
    EXPECT_EQ(lintian.ExitCode, 0) << package << lintian.Stdout << lintian.Stderr;
    EXPECT_THAT(lintian.Stdout, Not(HasSubstr("E: "))) << lintian.Stdout;
  }
}

// The simulator comes in a package of its own, beside the server's folder, with the demo
// warehouse; it needs nothing of the server's package.
TEST(NavsimPackageTest, HoldsTheSimulatorAndItsScenario) {
  const fs::path package = Package("current", "quillet-navsim");
  const TempDir files;
  ASSERT_EQ(
      RunTool("/usr/bin/dpkg-deb", {"--extract", package.string(), files.Path().string()}).ExitCode,
      0);
  const fs::path program = files.Path() / "opt/quillet/tools/quillet-navsim";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(ReadFile(files.Path() / "opt/quillet/tools/navsim-scenario.json"),
            ReadFile(fs::path(QUILLET_SOURCE_DIR) / "demo/navsim-scenario.json"));
  EXPECT_TRUE(fs::is_regular_file(files.Path() / "usr/share/doc/quillet-navsim/copyright"));
  EXPECT_FALSE(fs::exists(files.Path() / "opt/quillet/quillet"));
  EXPECT_EQ(Field(package, "Package"), "quillet-navsim");
  EXPECT_EQ(Field(package, "Version"), kVersion);
  EXPECT_EQ(DependencyNames(Field(package, "Depends")).count("quillet"), 0u);
  const TRun help = RunTool(program, {"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_THAT(help.Stdout, HasSubstr("--scenario"));
}

// A throw-away root for dpkg: an empty package database and the account files useradd needs.
// The maintainer scripts run outside it with DPKG_ROOT set (dpkg's chrootless mode), and the
// libraries come from this machine, which dpkg does not see in the empty database.
class TDpkgRoot {
public:
  TDpkgRoot() {
    fs::create_directories(Path() / "var/lib/dpkg/updates");
    fs::create_directories(Path() / "var/lib/dpkg/info");
    fs::create_directories(Path() / "var/log");
    WriteFile(Path() / "var/lib/dpkg/status", "");
    WriteFile(Path() / "etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    WriteFile(Path() / "etc/group", "root:x:0:\n");
    WriteFile(Path() / "etc/shadow", "root:*:19000:0:99999:7:::\n");
    WriteFile(Path() / "etc/gshadow", "root:*::\n");
  }

  const fs::path& Path() const { return fRoot.Path(); }
  fs::path operator/(const std::string& aPath) const { return Path() / aPath; }

  TRun Dpkg(const std::vector<std::string>& aArguments) const {
    std::vector<std::string> arguments = {"--root=" + Path().string(), "--force-script-chrootless",
                                          "--force-depends"};
    arguments.insert(arguments.end(), aArguments.begin(), aArguments.end());
    return RunTool("/usr/bin/dpkg", arguments);
  }

  // "<version> <status>" of the package quillet in this root.
  std::string Installed() const {
    return RunTool("/usr/bin/dpkg-query",
                   {"--admindir=" + (Path() / "var/lib/dpkg").string(), "--show",
                    "--showformat=${Version} ${Status}", "quillet"})
        .Stdout;
  }

private:
  TempDir fRoot;
};

// The installed program as systemd runs it from the unit: the data folder below /var/lib, the
// temporary folder /var/cache/quillet (both in the throw-away root), a notification socket.
class TInstalledService {
public:
  TInstalledService(const TDpkgRoot& aRoot, TNotifySocket& aNotify)
      : fNotify(aNotify), fProcess(aRoot / "opt/quillet/quillet", {},
                                   {{"QUILLET_COMMON_APPDATA", (aRoot / "var/lib").string()},
                                    {"TMPDIR", (aRoot / "var/cache/quillet").string()},
                                    {"NOTIFY_SOCKET", aNotify.Path().string()}}) {}

  ChildProcess& Process() { return fProcess; }

  // systemctl reload: SIGHUP, then the server stops and starts anew.
  bool Reload() {
    fProcess.Signal(SIGHUP);
    return fNotify.WaitFor("RELOADING=1") && fNotify.WaitFor("READY=1");
  }
  // systemctl stop: SIGTERM, the sessions are saved.
  std::optional<int> Stop() {
    fProcess.Signal(SIGTERM);
    return fProcess.Wait();
  }
  // The program file the process runs, as the kernel names it.
  std::string Executable() const {
    return fs::read_symlink("/proc/" + std::to_string(fProcess.Pid()) + "/exe").string();
  }

private:
  TNotifySocket& fNotify;
  ChildProcess fProcess;
};

// A terminal's browser for one environment: keeps its session cookie.
class TTerminal {
public:
  TTerminal(std::uint16_t aPort, std::string aCode)
      : fBase("http://127.0.0.1:" + std::to_string(aPort)), fPath("/" + std::move(aCode) + "/") {}

  HttpAnswer Get(const std::string& aQuery = {}) { return Exchange("GET", aQuery, {}); }
  HttpAnswer Post(const std::string& aForm) { return Exchange("POST", {}, aForm); }

private:
  HttpAnswer Exchange(const std::string& aMethod, const std::string& aQuery,
                      const std::string& aForm) {
    HttpCall call;
    call.Method = aMethod;
    call.Url = fBase + fPath + aQuery;
    call.Body = aForm;
    if (!aForm.empty()) {
      call.Headers.push_back("Content-Type: application/x-www-form-urlencoded");
    }
    if (!fCookie.empty()) {
      call.Headers.push_back("Cookie: session=" + fCookie);
    }
    HttpAnswer answer = quillet::test::Http(call);
    const std::string cookie = answer.Header("set-cookie");
    if (cookie.rfind("session=", 0) == 0) {
      fCookie = cookie.substr(8, cookie.find(';') - 8);
    }
    return answer;
  }

  std::string fBase;
  std::string fPath;
  std::string fCookie;
};

class PackageInstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "dpkg installs packages as root only";
    }
  }

  // What the administrator writes into the data folder: one environment in front of NAV.
  std::string Configuration(const NavSimProcess& aNav) const {
    return "[Common]\r\nPort=" + std::to_string(fPort) +
           "\r\nServername=127.0.0.1\r\nEnvironmentCount=1\r\n"
           "[Environment1]\r\nCode=LAGER\r\nNAVWebserviceURI=" +
           aNav.BaseURL() +
           "\r\nNAVWebserviceName=Handheld\r\nNAVDefaultCompanyName=CRONUS%20AG\r\n"
           "AudioOnSpeech=0\r\n";
  }

  fs::path ConfigurationFile() const { return fRoot / "var/lib/Fennick/QUILLET/quillet.ini"; }

  TDpkgRoot fRoot;
  std::uint16_t fPort = quillet::test::FreePort();
  TempDir fSocketDir;
};

// The app list of the demo NAV: a logged-in terminal sees it at its environment's address.
constexpr const char* kAppList = "1 - Wareneingang";

TEST_F(PackageInstallTest, AnUpgradeOverTheRunningServiceKeepsEnvironmentsAndSessions) {
  const TRun install = fRoot.Dpkg({"--install", Package("current").string()});
  ASSERT_EQ(install.ExitCode, 0) << install.Stdout << install.Stderr;
  EXPECT_EQ(fRoot.Installed(), kVersion + " install ok installed");
  EXPECT_THAT(ReadFile(fRoot / "etc/passwd"),
              HasSubstr("\nquillet:x:")); // the service's account, as "/install" makes it
  EXPECT_THAT(ReadFile(fRoot / "etc/passwd"), HasSubstr(":/nonexistent:/usr/sbin/nologin\n"));
  EXPECT_FALSE(fs::exists(fRoot / "etc/systemd")) << "nothing is enabled where systemd is absent";
  // The service's folders belong to its user, as systemd would make them, and the configuration
  // comes from the template, readable by that user and its group only.
  const std::string account = ReadFile(fRoot / "etc/passwd");
  const auto line = account.find("\nquillet:x:");
  ASSERT_NE(line, std::string::npos);
  const unsigned uid = std::stoul(account.substr(line + 11));
  for (const char* folder : {"var/lib/Fennick/QUILLET", "var/cache/quillet"}) {
    struct stat info {};
    ASSERT_EQ(::stat((fRoot / folder).c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_uid, uid) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
  }
  struct stat info {};
  ASSERT_EQ(::stat(ConfigurationFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, uid);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(ConfigurationFile()),
            ReadFile(fs::path(QUILLET_SOURCE_DIR) / "dist/quillet.ini"));

  const NavSimProcess nav(fs::path(QUILLET_SOURCE_DIR) / "demo/navsim-scenario.json");
  const std::string configuration = Configuration(nav);
  WriteFile(ConfigurationFile(), configuration);
  TNotifySocket notify(fSocketDir.Path() / "notify");
  TInstalledService service(fRoot, notify);
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << service.Process().Stderr();

  TTerminal terminal(fPort, "LAGER");
  EXPECT_THAT(terminal.Get().Body, HasSubstr("password"));
  const HttpAnswer login = terminal.Post("user=LAGER&password=lager&login=");
  ASSERT_EQ(login.Status, 302) << login.Body;
  ASSERT_THAT(terminal.Get("?after-login").Body, HasSubstr(kAppList)) << nav.Log();

  // dpkg replaces the program file under the running process.
  const TRun upgrade = fRoot.Dpkg({"--install", Package("upgrade").string()});
  ASSERT_EQ(upgrade.ExitCode, 0) << upgrade.Stdout << upgrade.Stderr;
  EXPECT_EQ(fRoot.Installed(), kUpgradeVersion + " install ok installed");
  EXPECT_THAT(service.Executable(), HasSubstr(" (deleted)"));
  EXPECT_EQ(ReadFile(ConfigurationFile()), configuration);

  // "systemctl reload" after the upgrade: the running program reads the same configuration
  // and sessions again.
  ASSERT_TRUE(service.Reload()) << notify.Received() << service.Process().Stderr();
  EXPECT_THAT(terminal.Get().Body, HasSubstr(kAppList));
  EXPECT_THAT(HttpGet("http://127.0.0.1:" + std::to_string(fPort) + "/info/").Body,
              HasSubstr("/LAGER/"));

  // The restart of the upgrade's postinst: the new program takes over the saved sessions.
  EXPECT_EQ(service.Stop(), 0) << service.Process().Stderr();
  TInstalledService upgraded(fRoot, notify);
  ASSERT_TRUE(notify.WaitFor("READY=1")) << notify.Received() << upgraded.Process().Stderr();
  EXPECT_EQ(upgraded.Executable(), (fRoot / "opt/quillet/quillet").string());
  EXPECT_THAT(terminal.Get().Body, HasSubstr(kAppList));
  EXPECT_EQ(upgraded.Stop(), 0) << upgraded.Process().Stderr();
  EXPECT_EQ(ReadFile(ConfigurationFile()), configuration);
}

TEST_F(PackageInstallTest, RemovalKeepsTheDataPurgeDeletesIt) {
  ASSERT_EQ(fRoot.Dpkg({"--install", Package("current").string()}).ExitCode, 0);
  // What the service leaves behind: its configuration, an edited template copy, sessions.
  const std::string configuration = "[Common]\r\nPort=" + std::to_string(fPort) + "\r\n";
  WriteFile(ConfigurationFile(), configuration);
  WriteFile(fRoot / "var/lib/Fennick/QUILLET/logo-firma.png", "png");
  const fs::path sessions = fRoot / "var/cache/quillet/Fennick/QUILLET/Sessions-LAGER.ini";
  WriteFile(sessions, "[Sessions]\r\n");

  const TRun remove = fRoot.Dpkg({"--remove", "quillet"});
  ASSERT_EQ(remove.ExitCode, 0) << remove.Stdout << remove.Stderr;
  EXPECT_FALSE(fs::exists(fRoot / "opt/quillet"));
  EXPECT_FALSE(fs::exists(fRoot / "lib/systemd/system/Quillet.service"));
  EXPECT_EQ(ReadFile(ConfigurationFile()), configuration);
  EXPECT_TRUE(fs::exists(sessions));

  // A reinstallation finds everything as it was.
  ASSERT_EQ(fRoot.Dpkg({"--install", Package("current").string()}).ExitCode, 0);
  EXPECT_EQ(ReadFile(ConfigurationFile()), configuration);

  const TRun purge = fRoot.Dpkg({"--purge", "quillet"});
  ASSERT_EQ(purge.ExitCode, 0) << purge.Stdout << purge.Stderr;
  EXPECT_FALSE(fs::exists(fRoot / "var/lib/Fennick"));
  EXPECT_FALSE(fs::exists(fRoot / "var/cache/quillet"));
  EXPECT_TRUE(fs::exists(fRoot / "var/lib/dpkg")) << "purge removed more than its own folders";
  EXPECT_EQ(fRoot.Installed(), "");
}

} // namespace
