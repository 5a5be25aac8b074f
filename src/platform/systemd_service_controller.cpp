/*
 * Installs, queries, starts, stops and removes systemd services by running systemctl and useradd
 * and by writing the unit file itself. Creating a service checks the definition and builds the
 * whole unit text first, then makes sure the user exists, writes the file and reloads systemd, so
 * a refused definition changes nothing on the system. A controller holds just the paths and the
 * name; its state queries run "systemctl show" and parse the key=value lines that come back.
 */
#include "platform/systemd_service_controller.h"

#include "platform/file_output.h"
#include "platform/program_run.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <vector>

namespace quillet::platform {

namespace {

// A status query gets a shorter limit than RunProgram's default of 120 seconds, which the other
// systemctl calls keep.
constexpr auto QueryTimeout = std::chrono::seconds(30);

// Compares ranges directly, so the answer does not depend on the locale and bytes above 0x7F are
// refused.
bool IsAsciiAlnum(char aChar) {
  return (aChar >= 'a' && aChar <= 'z') || (aChar >= 'A' && aChar <= 'Z') ||
         (aChar >= '0' && aChar <= '9');
}

// Unit names: letters, digits and ":_.-", not starting with "-" (so never taken for an option).
void CheckServiceName(const std::string& aName) {
  bool valid = !aName.empty() && aName.size() <= 200 && aName.front() != '-';
  for (char c : aName) {
    valid = valid && (IsAsciiAlnum(c) || c == ':' || c == '_' || c == '.' || c == '-');
  }
  if (!valid) {
    throw TServiceError("\"" + aName + "\" cannot be the name of a systemd service");
  }
}

// The rules of useradd on Debian: lower case, digits, "_" and "-", starting with a letter or "_".
void CheckUserName(const std::string& aUser) {
  bool valid = !aUser.empty() && aUser.size() <= 32 &&
               ((aUser.front() >= 'a' && aUser.front() <= 'z') || aUser.front() == '_');
  for (char c : aUser) {
    valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  }
  if (!valid) {
    throw TServiceError("\"" + aUser + "\" cannot be the name of a system user");
  }
}

// Accepts one or more plain folder names joined by "/", because the text is appended to /var/lib/
// and written unquoted into StateDirectory=. "Fennick/QUILLET" passes; "/QUILLET", "a//b",
// "../etc" and "a b" are refused.
void CheckDataFolder(const std::string& aFolder) {
  bool valid = !aFolder.empty() && aFolder.front() != '/' && aFolder.back() != '/';
  std::size_t start = 0;
  while (valid && start <= aFolder.size()) {
    // find answers npos for the last part, which min turns into the end of the text. For "a/b" the
    // parts start at 0 and 2; then start becomes 4, past the size of 3, and the loop ends.
    const std::size_t end = std::min(aFolder.find('/', start), aFolder.size());
    const std::string part = aFolder.substr(start, end - start);
    valid = !part.empty() && part != "." && part != "..";
    for (char c : part) {
      valid = valid && (IsAsciiAlnum(c) || c == '_' || c == '.' || c == '-');
    }
    start = end + 1;
  }
  if (!valid) {
    throw TServiceError("\"" + aFolder + "\" cannot be the data folder of a service");
  }
}

// A free text on one line of a unit: control characters become blanks, "%" is not taken for a
// specifier, and a trailing backslash would join the next line.
std::string UnitText(std::string_view aText) {
  std::string text;
  for (char c : aText) {
    // Without the cast, the bytes of UTF-8 letters would be negative where char is signed and
    // would count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      text += ' ';
    } else if (c == '%') {
      text += "%%";
    } else {
      text += c;
    }
  }
  // A loop, because removing one backslash may uncover another; those inside the text stay.
  while (!text.empty() && text.back() == '\\') {
    text.pop_back();
  }
  return text;
}

// The program of ExecStart= in double quotes, so that blanks are part of the path; "%" is not
// taken for a specifier. systemd takes "$" in the program literally, but refuses quotes,
// backslashes and control characters in it: such a path is refused here already.
std::string QuotedExecutable(const std::string& aPath) {
  if (aPath.empty() || aPath.front() != '/') {
    throw TServiceError("The program of a service needs an absolute path, not \"" + aPath + "\"");
  }
  std::string quoted = "\"";
  for (char c : aPath) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\') {
      throw TServiceError("The path \"" + aPath +
                          "\" holds characters that systemd does not accept in a program's "
                          "path; install the program in another folder");
    }
    // Doubles the sign: "/opt/50%/server" is written as "/opt/50%%/server".
    if (c == '%') {
      quoted += '%';
    }
    quoted += c;
  }
  return quoted + "\"";
}

std::string UnitName(const std::string& aName) {
  return aName + ".service";
}

// Changes ASCII letters only, so an alias does not vary with the locale.
std::string AsciiLower(std::string aText) {
  for (char& c : aText) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return aText;
}

TProgramResult Systemctl(const TSystemdPaths& aPaths, std::vector<std::string> aArguments,
                         TProgramErrors aErrors = TProgramErrors::peShow) {
  return RunProgram(aPaths.Systemctl, aArguments, aErrors);
}

// systemd works from the units it has loaded, so Create and Delete call this after changing the
// unit file.
void DaemonReload(const TSystemdPaths& aPaths) {
  if (!Systemctl(aPaths, {"daemon-reload"}).Succeeded()) {
    throw TServiceError("systemd could not reload its units (systemctl daemon-reload failed)");
  }
}

// Can be made for a name that systemd does not know: nothing is checked until a method runs
// systemctl, and QueryStatus then answers ssNotInstalled.
class TSystemdServiceController : public IServiceController {
public:
  TSystemdServiceController(TSystemdPaths aPaths, std::string aName)
      : fPaths(std::move(aPaths)), fName(std::move(aName)) {}

  TServiceStatus QueryStatus() override {
    const TProgramResult result =
        RunProgram(fPaths.Systemctl,
                   {"show", "--property=LoadState,ActiveState,MainPID", "--", UnitName(fName)},
                   TProgramErrors::peDiscard, QueryTimeout);
    if (!result.Succeeded()) {
      // The default status is ssErrorRetrievingState without a process. That differs from a
      // missing unit, for which "systemctl show" succeeds and reports LoadState=not-found.
      return {};
    }
    return ParseSystemdStatus(result.Output);
  }

  bool Start() override {
    // With --no-block systemctl returns once the job is queued, so true does not mean that the
    // service is up; QueryStatus tells how it went. The "--" ends the options.
    return Systemctl(fPaths, {"--no-block", "start", "--", UnitName(fName)}).Succeeded();
  }

  bool Stop() override {
    return Systemctl(fPaths, {"--no-block", "stop", "--", UnitName(fName)}).Succeeded();
  }

  // The order matters: disable reads the [Install] section, so it runs while the unit file is
  // still there, and the reload follows the removal. The result of disable is not checked. A
  // running service is not stopped here.
  void Delete() override {
    // An administrator may have enabled the unit for boot; its links go with it.
    Systemctl(fPaths, {"--quiet", "disable", "--", UnitName(fName)});
    const std::filesystem::path unitFile =
        std::filesystem::path(fPaths.UnitFolder) / UnitName(fName);
    std::error_code error;
    // remove answers false both for an error and for a file that was not there; the error code
    // tells the two apart for the message.
    if (!std::filesystem::remove(unitFile, error)) {
      throw TServiceError("The unit file " + unitFile.string() + " cannot be removed: " +
                          (error ? error.message() : std::string("it does not exist")));
    }
    DaemonReload(fPaths);
  }

private:
  TSystemdPaths fPaths;
  std::string fName;
};

} // namespace

// The load state is looked at first, because systemd reports an unknown unit as inactive, which
// would otherwise read as stopped. Pausing has no counterpart here, so the paused, pausing and
// resuming states are never returned.
TServiceState SystemdServiceState(std::string_view aLoadState, std::string_view aActiveState) {
  // An empty load state means that the output held no value for it.
  if (aLoadState == "not-found" || aLoadState.empty()) {
    return TServiceState::ssNotInstalled;
  }
  if (aActiveState == "active" || aActiveState == "reloading" || aActiveState == "refreshing") {
    return TServiceState::ssRunning;
  }
  // A failed service counts as stopped, so callers cannot tell a crash from an ordinary stop by
  // this state.
  if (aActiveState == "inactive" || aActiveState == "failed" || aActiveState == "maintenance") {
    return TServiceState::ssStopped;
  }
  if (aActiveState == "activating") {
    return TServiceState::ssStarting;
  }
  if (aActiveState == "deactivating") {
    return TServiceState::ssStopping;
  }
  return TServiceState::ssErrorRetrievingState;
}

// Goes by the keys, so the order of the lines does not matter, and lines without "=" or with other
// keys are skipped. LoadState=loaded, ActiveState=active and MainPID=812 on three lines give
// ssRunning with process 812.
TServiceStatus ParseSystemdStatus(std::string_view aShowOutput) {
  std::string_view loadState;
  std::string_view activeState;
  pid_t mainPid = 0;
  while (!aShowOutput.empty()) {
    const std::size_t end = std::min(aShowOutput.find('\n'), aShowOutput.size());
    const std::string_view line = aShowOutput.substr(0, end);
    // Steps over the line and its line break; min covers a last line that has none. The views
    // taken so far stay valid, since they point into the caller's text.
    aShowOutput.remove_prefix(std::min(end + 1, aShowOutput.size()));
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "LoadState") {
      loadState = value;
    } else if (key == "ActiveState") {
      activeState = value;
    } else if (key == "MainPID") {
      // Leaves mainPid at 0 when the value is not a number.
      std::from_chars(value.data(), value.data() + value.size(), mainPid);
    }
  }
  return {SystemdServiceState(loadState, activeState), mainPid};
}

std::string SystemdUnitText(const TServiceDefinition& aDefinition) {
  // These checks come first because the three values go into the unit unquoted and unescaped.
  CheckServiceName(aDefinition.Name);
  CheckUserName(aDefinition.User);
  CheckDataFolder(aDefinition.DataFolder);
  // The first of description, display name and name that is not empty.
  const std::string description = UnitText(
      !aDefinition.Description.empty()
          ? aDefinition.Description
          : (!aDefinition.DisplayName.empty() ? aDefinition.DisplayName : aDefinition.Name));
  const std::string& user = aDefinition.User;
  // Must agree with CacheDirectory= below, which systemd resolves under /var/cache: TMPDIR points
  // to the folder created that way.
  const std::string tempFolder = "/var/cache/" + user;
  const std::string unitName = UnitName(aDefinition.Name);

  std::string text;
  text += "# " + unitName + ": written by \"" + aDefinition.Name +
          " /install\", removed by \"/uninstall\".\n";
  text += "#\n";
  text += "# The service runs as the unprivileged system user \"" + user +
          "\", created at installation.\n";
  text += "# systemd creates its folders and hands them to that user:\n";
  text += "#   /var/lib/" + aDefinition.DataFolder +
          "  the data folder: configuration file, logos, style sheets\n";
  text += "#   " + tempFolder +
          "  the temporary folder (TMPDIR): sessions, generated files, page logs\n";
  text += "# To run as root instead, remove User= and Group= (systemctl edit --full " + unitName +
          ").\n";
  text += "# systemctl reload sends SIGHUP: the server reads the configuration file and the\n";
  text += "# certificate anew; open connections stay unless the ports changed.\n";
  text += "# The one privilege it keeps is binding ports below 1024 (Port=80 is common for\n";
  text += "# terminals). Each connection may hold two files (the terminal's and NAV's socket),\n";
  text += "# so the open-file limit is raised above what MaxConnections needs.\n";
  // Unit names are case-sensitive; administrators tend to type the lower-case name.
  const std::string alias = UnitName(AsciiLower(aDefinition.Name));
  // Only a name with upper-case letters differs from its alias: "QUILLET" gets quillet.service.
  // The Alias= line at the end depends on the same condition.
  if (alias != unitName) {
    text += "# Once enabled (systemctl enable " + aDefinition.Name +
            "), the service also answers to the name " + alias + ".\n";
  }
  text += "\n[Unit]\n";
  text += "Description=" + description + "\n";
  text += "After=network.target\n";
  text += "\n[Service]\n";
  // systemd regards the start as finished only when the service reports READY=1.
  text += "Type=notify\n";
  // Throws for a path that systemd would refuse, still before Create has touched the system.
  text += "ExecStart=" + QuotedExecutable(aDefinition.ExecutablePath) + "\n";
  text += "ExecReload=/bin/kill -HUP $MAINPID\n";
  text += "Restart=on-failure\n";
  // A failed reload exits with EX_CONFIG: restarting would run on defaults.
  text += "RestartPreventExitStatus=78\n";
  // A stop lets the steps at NAV finish, each within NAVTimeout (120 s by default): systemd's
  // default of 90 s would kill the server in the middle of one, and the terminal would only
  // learn that the outcome of its scan is unknown.
  text += "TimeoutStopSec=300\n";
  // A reload waits for those steps as well, and systemd bounds it with the start's time-out: at
  // the default of 90 s "systemctl reload" would report a failure while the reload goes on and
  // succeeds.
  text += "TimeoutStartSec=300\n";
  text += "User=" + user + "\n";
  text += "Group=" + user + "\n";
  // The ambient set gives the capability to a process that does not run as root; the bounding set
  // keeps it from gaining others.
  text += "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";
  text += "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
  text += "LimitNOFILE=65536\n";
  text += "StateDirectory=" + aDefinition.DataFolder + "\n";
  text += "CacheDirectory=" + user + "\n";
  text += "Environment=\"TMPDIR=" + tempFolder + "\"\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  if (alias != unitName) {
    text += "Alias=" + alias + "\n";
  }
  return text;
}

TSystemdServiceManager::TSystemdServiceManager(TSystemdPaths aPaths) : fPaths(std::move(aPaths)) {}

std::unique_ptr<IServiceController> TSystemdServiceManager::Open(const std::string& aName) {
  return std::make_unique<TSystemdServiceController>(fPaths, aName);
}

std::unique_ptr<IServiceController>
TSystemdServiceManager::Create(const TServiceDefinition& aDefinition) {
  // Built before anything else, so an invalid definition throws while there is neither a new user
  // nor a unit file.
  const std::string text = SystemdUnitText(aDefinition);
  EnsureUser(aDefinition.User);

  const std::filesystem::path unitFile =
      std::filesystem::path(fPaths.UnitFolder) / UnitName(aDefinition.Name);
  try {
    WriteFileReplacing(unitFile, text, 0644);
  } catch (const std::runtime_error& e) {
    throw TServiceError("The unit file " + unitFile.string() + " cannot be written: " + e.what());
  }
  try {
    DaemonReload(fPaths);
  } catch (const TServiceError&) {
    // Tries to take the unit file back; a user created above stays. The error code overload keeps
    // a failed removal from replacing the reload's error, which is thrown on.
    std::error_code ignored;
    std::filesystem::remove(unitFile, ignored);
    throw;
  }
  return Open(aDefinition.Name);
}

// Keeps an account that already exists as it is, so a service can be installed again under the
// same user.
void TSystemdServiceManager::EnsureUser(const std::string& aUser) const {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // getpwnam_r also returns 0 when there is no such user and then leaves found null, so both are
  // tested.
  if (::getpwnam_r(aUser.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return;
  }
  // --user-group creates a group with the user's name, which Group= in the unit relies on. The
  // account gets no home folder and no login shell.
  const TProgramResult result =
      RunProgram(fPaths.Useradd, {"--system", "--user-group", "--no-create-home", "--home-dir",
                                  "/nonexistent", "--shell", "/usr/sbin/nologin", "--", aUser});
  if (!result.Succeeded()) {
    throw TServiceError("The system user \"" + aUser + "\" cannot be created (useradd failed)");
  }
}

} // namespace quillet::platform
