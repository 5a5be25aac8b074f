/*
 * Tests the systemd side of service control at three levels: functions that only map, parse or
 * build text, the manager run against scripts in place of systemctl and useradd, and a finished
 * unit read by systemd-analyze. The fixture keeps the scripts, their canned answers, their call
 * logs and the unit folder in one temporary directory. A test sets the answers first, then calls
 * the manager, then reads the logs or the unit folder.
 */
#include "platform/systemd_service_controller.h"

#include "platform/executable.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quillet::platform::ParseSystemdStatus;
using quillet::platform::SystemdServiceState;
using quillet::platform::SystemdUnitText;
using quillet::platform::TServiceDefinition;
using quillet::platform::TServiceError;
using quillet::platform::TServiceState;
using quillet::platform::TSystemdPaths;
using quillet::platform::TSystemdServiceManager;
using quillet::test::ReadFile;
using quillet::test::TempDir;

// The stream is a temporary and closes at the end of the statement, so the file is complete before
// anything runs or reads it. Earlier content is replaced.
void WriteFile(const fs::path& aPath, const std::string& aText) {
  std::ofstream(aPath, std::ios::binary) << aText;
}

// A valid definition from which tests change one field at a time. The description is left empty,
// so the unit shows the display name.
TServiceDefinition Definition(const std::string& aExecutable = "/opt/quillet/quillet") {
  return {"Quillet", "Quillet", "", aExecutable, "quillet", "Fennick/QUILLET"};
}

// systemctl and useradd replaced by scripts that note their arguments (one call a line,
// arguments separated by "|"), print <tool>.out and end with the code in <tool>.rc.
class SystemdTest : public ::testing::Test {
protected:
  SystemdTest() {
    fs::create_directory(Units());
    for (const char* tool : {"systemctl", "useradd"}) {
      const fs::path script = fTemp.Path() / tool;
      // The script finds its files beside itself through $0, whatever the working directory. It
      // puts "|" before each argument and cuts the first one off again: the arguments start, --
      // and x are logged as "start|--|x". Without an .out file it prints nothing and without an
      // .rc file it ends with 0, so a tool with no answer set succeeds silently.
      WriteFile(script, "#!/bin/sh\n"
                        "d=$(dirname \"$0\")\n"
                        "line=''\n"
                        "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                        "echo \"${line#|}\" >> \"$d/" +
                            std::string(tool) +
                            ".calls\"\n"
                            "cat \"$d/" +
                            tool + ".out\" 2>/dev/null\n" + "exit $(cat \"$d/" + tool +
                            ".rc\" 2>/dev/null || echo 0)\n");
      // A newly written file is not executable, and the manager could not run it.
      fs::permissions(script, fs::perms::owner_all);
    }
  }

  // Another name for aSystemctl points to a file that does not exist in the folder, which plays a
  // machine without systemctl.
  TSystemdServiceManager Manager(const std::string& aSystemctl = "systemctl") {
    return TSystemdServiceManager(TSystemdPaths{(fTemp.Path() / aSystemctl).string(),
                                                (fTemp.Path() / "useradd").string(),
                                                Units().string()});
  }
  fs::path Units() const { return fTemp.Path() / "units"; }
  // Holds the calls of the whole test so far, in order. The log exists only after the first call,
  // so a test that expects no call checks for the file instead.
  std::string Calls(const char* aTool) const {
    return ReadFile(fTemp.Path() / (std::string(aTool) + ".calls"));
  }
  // Stays in force until the next Answer for the same tool and applies to whatever subcommand it
  // is called with.
  void Answer(const char* aTool, const std::string& aOutput, int aExitCode = 0) {
    WriteFile(fTemp.Path() / (std::string(aTool) + ".out"), aOutput);
    WriteFile(fTemp.Path() / (std::string(aTool) + ".rc"), std::to_string(aExitCode) + "\n");
  }

  TempDir fTemp;
};

struct TStateCase {
  const char* LoadState;
  const char* ActiveState;
  TServiceState Expected;
};

// A load state of "not-found" decides alone, even next to "failed". Otherwise the active state
// decides, so a masked or faulty unit counts as installed but stopped. An active state that is not
// known is reported as an error and not taken for stopped.
TEST(SystemdStateTest, MapsLoadAndActiveStates) {
  const TStateCase cases[] = {
      {"not-found", "inactive", TServiceState::ssNotInstalled},
      {"not-found", "failed", TServiceState::ssNotInstalled},
      {"loaded", "inactive", TServiceState::ssStopped},
      {"loaded", "failed", TServiceState::ssStopped},
      {"loaded", "activating", TServiceState::ssStarting},
      {"loaded", "deactivating", TServiceState::ssStopping},
      {"loaded", "active", TServiceState::ssRunning},
      {"loaded", "reloading", TServiceState::ssRunning},
      {"bad-setting", "inactive", TServiceState::ssStopped},
      {"masked", "inactive", TServiceState::ssStopped},
      {"loaded", "something-new", TServiceState::ssErrorRetrievingState},
  };
  for (const TStateCase& c : cases) {
    EXPECT_EQ(SystemdServiceState(c.LoadState, c.ActiveState), c.Expected)
        << c.LoadState << " " << c.ActiveState;
  }
}

// The properties are found by name, and the last line may lack its line end. Text without any
// property reads as not installed.
TEST(SystemdStateTest, ParsesTheAnswerOfShowInAnyOrder) {
  const auto status = ParseSystemdStatus("MainPID=4711\nLoadState=loaded\nActiveState=active\n");
  EXPECT_EQ(status.State, TServiceState::ssRunning);
  EXPECT_EQ(status.MainPid, 4711);
  EXPECT_EQ(ParseSystemdStatus("ActiveState=activating\nLoadState=loaded\nMainPID=0").MainPid, 0);
  EXPECT_EQ(ParseSystemdStatus("").State, TServiceState::ssNotInstalled);
}

TEST_F(SystemdTest, QueriesTheUnitWithShow) {
  Answer("systemctl", "LoadState=loaded\nActiveState=activating\nMainPID=42\n");
  const auto status = Manager().Open("Quillet")->QueryStatus();
  EXPECT_EQ(status.State, TServiceState::ssStarting);
  EXPECT_EQ(status.MainPid, 42);
  EXPECT_EQ(Calls("systemctl"),
            "show|--property=LoadState,ActiveState,MainPID|--|Quillet.service\n");
}

// The output is empty here, which ParseSystemdStatus alone would read as not installed. The exit
// code therefore has to be looked at before the text, or a machine without systemd would seem to
// lack just the service. A systemctl that cannot be run gives the same state.
TEST_F(SystemdTest, NoSystemdIsAnErrorRetrievingState) {
  // What systemctl answers on a machine that was not booted with systemd.
  Answer("systemctl", "", 1);
  EXPECT_EQ(Manager().Open("Quillet")->GetState(), TServiceState::ssErrorRetrievingState);
  EXPECT_EQ(Manager("no-such-program").Open("Quillet")->GetState(),
            TServiceState::ssErrorRetrievingState);
}

TEST_F(SystemdTest, StartAndStopQueueJobsWithoutWaiting) {
  // The manager is a temporary and gone after this statement, so the controller must hold what it
  // needs itself.
  auto controller = Manager().Open("Quillet");
  EXPECT_TRUE(controller->Start());
  EXPECT_TRUE(controller->Stop());
  EXPECT_EQ(Calls("systemctl"),
            "--no-block|start|--|Quillet.service\n--no-block|stop|--|Quillet.service\n");
  // Any exit code but 0 means the job was not taken; Start and Stop report that with false and do
  // not throw.
  Answer("systemctl", "", 4);
  EXPECT_FALSE(controller->Start());
  EXPECT_FALSE(controller->Stop());
}

TEST_F(SystemdTest, CreateWritesTheUnitCreatesTheUserAndReloads) {
  TServiceDefinition definition = Definition();
  // A name no machine has, so that the user is created.
  definition.User = "quillet-no-such-user";
  Manager().Create(definition);

  const fs::path unit = Units() / "Quillet.service";
  // The file is exactly the generated text, so the tests of SystemdUnitText also cover what Create
  // installs.
  EXPECT_EQ(ReadFile(unit), SystemdUnitText(definition));
  struct stat info {};
  ASSERT_EQ(::stat(unit.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: readable for everyone, writable
  // for the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(Units() / "Quillet.service.part"));
  EXPECT_EQ(Calls("useradd"), "--system|--user-group|--no-create-home|--home-dir|/nonexistent|"
                              "--shell|/usr/sbin/nologin|--|quillet-no-such-user\n");
  // The only call is the reload: Create neither enables nor starts the service.
  EXPECT_EQ(Calls("systemctl"), "daemon-reload\n");
}

TEST_F(SystemdTest, CreateKeepsAnExistingUser) {
  TServiceDefinition definition = Definition();
  // An account every Linux system has. The missing log shows that useradd was not run at all.
  definition.User = "root";
  Manager().Create(definition);
  EXPECT_FALSE(fs::exists(fTemp.Path() / "useradd.calls"));
}

// Fails one step at a time: the user, the reload, then the unit folder. After the first two no
// unit file may be left behind.
TEST_F(SystemdTest, CreateFailures) {
  TServiceDefinition definition = Definition();
  definition.User = "quillet-no-such-user";

  Answer("useradd", "", 1);
  EXPECT_THROW(Manager().Create(definition), TServiceError);
  EXPECT_FALSE(fs::exists(Units() / "Quillet.service"));

  // The script only notes the call and adds no account, so the user is still missing for the calls
  // that follow.
  Answer("useradd", "", 0);
  Answer("systemctl", "", 1);
  EXPECT_THROW(Manager().Create(definition), TServiceError);
  EXPECT_FALSE(fs::exists(Units() / "Quillet.service")) << "a unit systemd did not take stays";

  Answer("systemctl", "", 0);
  // Both tools succeed again, so the missing folder is the only cause left for the error.
  fs::remove_all(Units());
  EXPECT_THROW(Manager().Create(definition), TServiceError);
}

// The reload comes last because systemd would otherwise go on with the unit it had already loaded.
TEST_F(SystemdTest, DeleteDisablesRemovesAndReloads) {
  WriteFile(Units() / "Quillet.service", "[Service]\n");
  Manager().Open("Quillet")->Delete();
  EXPECT_FALSE(fs::exists(Units() / "Quillet.service"));
  EXPECT_EQ(Calls("systemctl"), "--quiet|disable|--|Quillet.service\ndaemon-reload\n");
}

// The unit folder is empty while the script would report success, so the error must come from the
// missing file and not from systemctl.
TEST_F(SystemdTest, DeleteOfAUnitThatIsNotOursFails) {
  EXPECT_THROW(Manager().Open("Quillet")->Delete(), TServiceError);
}

TEST(SystemdUnitTest, HoldsWhatTheServiceNeeds) {
  const std::string text = SystemdUnitText(Definition());
  // The line ends on both sides make sure that whole lines match: "\nType=notify\n" is not found
  // in a longer line. They also require something before [Unit].
  for (const char* line :
       {"\n[Unit]\n", "\nDescription=Quillet\n", "\n[Service]\n", "\nType=notify\n",
        "\nExecStart=\"/opt/quillet/quillet\"\n", "\nExecReload=/bin/kill -HUP $MAINPID\n",
        "\nRestart=on-failure\n", "\nRestartPreventExitStatus=78\n", "\nUser=quillet\n",
        // Longer than a step at NAV may take with the default NAVTimeout: a stop and a reload
        // (whose time systemd bounds with the start's) wait for the steps underway.
        "\nTimeoutStopSec=300\n", "\nTimeoutStartSec=300\n", "\nGroup=quillet\n",
        "\nStateDirectory=Fennick/QUILLET\n", "\nCacheDirectory=quillet\n",
        "\nEnvironment=\"TMPDIR=/var/cache/quillet\"\n", "\n[Install]\n",
        "\nWantedBy=multi-user.target\n",
        // Binding port 80 as the unprivileged user, and no other privilege.
        "\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n",
        "\nCapabilityBoundingSet=CAP_NET_BIND_SERVICE\n",
        // Two descriptors per connection for the default cap of 1000, with room to spare.
        "\nLimitNOFILE=65536\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Defaults of the server's folders: the data folder is /var/lib/<company>/QUILLET itself.
  EXPECT_EQ(text.find("QUILLET_COMMON_APPDATA"), std::string::npos);
}

// Unit names are case-sensitive: enabled, "Quillet.service" also answers to "quillet.service";
// a name in lower case needs no alias.
TEST(SystemdUnitTest, AnEnabledServiceAnswersToItsLowerCaseName) {
  TServiceDefinition definition = Definition();
  // Checking the end of the text also pins the alias to the [Install] section, the only place
  // where systemd reads it.
  EXPECT_TRUE(SystemdUnitText(definition)
                  .ends_with("\n[Install]\nWantedBy=multi-user.target\n"
                             "Alias=quillet.service\n"));
  definition.Name = "quillet";
  EXPECT_EQ(SystemdUnitText(definition).find("Alias="), std::string::npos);
}

TEST(SystemdUnitTest, DescriptionFallsBackAndCannotBreakTheUnit) {
  TServiceDefinition definition = Definition();
  definition.DisplayName = "Quillet Server";
  EXPECT_NE(SystemdUnitText(definition).find("\nDescription=Quillet Server\n"), std::string::npos);
  // Three dangers in one value. "%" starts a specifier in a unit and is doubled, the line end
  // would start a directive of its own and becomes a blank, and the backslash at the end would
  // join the next line and is dropped.
  definition.Description = "100% handheld\nExecStartPre=/bin/rm\\";
  EXPECT_NE(SystemdUnitText(definition).find("\nDescription=100%% handheld ExecStartPre=/bin/rm\n"),
            std::string::npos);
}

TEST(SystemdUnitTest, QuotesTheProgramPath) {
  EXPECT_NE(SystemdUnitText(Definition("/opt/my tools/100%/quillet"))
                .find("\nExecStart=\"/opt/my tools/100%%/quillet\"\n"),
            std::string::npos);
  // These are refused, not escaped: a relative or empty path, quotes of either kind, a backslash
  // and a line end. Blanks and "%" are allowed, as the path above shows.
  for (const char* path : {"quillet", "/opt/q\"uillet", "/opt/q\\uillet", "/opt/q'uillet",
                           "/opt/q\nExecStartPre=/bin/rm", ""}) {
    EXPECT_THROW(SystemdUnitText(Definition(path)), TServiceError) << path;
  }
}

TEST(SystemdUnitTest, RefusesNamesThatAreNoUnitUserOrFolder) {
  TServiceDefinition definition = Definition();
  // A leading "-" could be read as an option, a slash would leave the unit folder, and "@" marks a
  // template unit in systemd.
  for (const char* name : {"", "-Quillet", "Quil let", "../Quillet", "Quillet@"}) {
    definition.Name = name;
    EXPECT_THROW(SystemdUnitText(definition), TServiceError) << name;
  }
  // Starts again from a valid definition, or the bad name left by the loop above would throw first
  // and hide whether the user is checked.
  definition = Definition();
  for (const char* user : {"", "Quillet", "9q", "q uillet", "-q"}) {
    definition.User = user;
    EXPECT_THROW(SystemdUnitText(definition), TServiceError) << user;
  }
  definition = Definition();
  // The folder goes below the state directory, so it must be relative, without "..", empty parts,
  // a slash at the end or blanks.
  for (const char* folder : {"", "/var/lib/x", "a/../b", "a//b", "a/", "a b"}) {
    definition.DataFolder = folder;
    EXPECT_THROW(SystemdUnitText(definition), TServiceError) << folder;
  }
}

// systemd itself reads the unit, with a program whose path needs quoting.
TEST(SystemdUnitTest, SystemdAcceptsTheUnit) {
  const fs::path analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  TempDir temp;
  const fs::path folder = temp.Path() / "my tools 100%";
  fs::create_directory(folder);
  const fs::path program = folder / "quillet";
  // The running test program serves as the service's program, because systemd-analyze also checks
  // that the command of ExecStart exists and can be executed.
  fs::copy_file(quillet::platform::ExecutablePath(), program);
  WriteFile(temp.Path() / "Quillet.service", SystemdUnitText(Definition(program.string())));

  const std::string command = analyze.string() + " verify '" +
                              (temp.Path() / "Quillet.service").string() + "' > '" +
                              (temp.Path() / "verify.txt").string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(temp.Path() / "verify.txt");
  // A warning may come with exit code 0, so the output has to be empty as well.
  EXPECT_EQ(ReadFile(temp.Path() / "verify.txt"), "");
}

} // namespace
