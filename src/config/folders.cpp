/*
 * Computes the folder paths as text and creates the temporary folders for the running user alone.
 * The path functions create nothing; CreateTempPath has to run before files can be put below
 * TempPath(). It builds the same two levels that ProductFolder names, so a change to one must be
 * made in the other.
 */
#include "config/folders.h"

#include "nalo/project.h"
#include "platform/executable.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::config {

namespace {

// An empty path becomes "/".
std::string WithDelimiter(std::string aPath) {
  if (aPath.empty() || aPath.back() != '/') {
    aPath += '/';
  }
  return aPath;
}

// A variable that is set but empty counts as unset.
std::string Environment(const char* aName, const char* aDefault) {
  const char* value = std::getenv(aName);
  return value != nullptr && *value != '\0' ? value : aDefault;
}

// "<company>/QUILLET/"
std::string ProductFolder() {
  const nalo::TProject& project = nalo::Project();
  return project.Company().Name() + "/" + project.Product().NormalizeName() + "/";
}

// An absolute folder path ending with "/" from an environment variable or its default.
std::string FolderFromEnvironment(const char* aName, const char* aDefault) {
  std::error_code error;
  // A relative value is taken from the current folder: "work" in /srv gives "/srv/work/".
  // Normalising is purely textual, so links are not resolved; if the current folder cannot be
  // determined, the default is used.
  const auto path = std::filesystem::absolute(Environment(aName, aDefault), error);
  return WithDelimiter(error ? std::string(aDefault) : path.lexically_normal().string());
}

std::string SystemTempPath() {
  return FolderFromEnvironment("TMPDIR", "/tmp");
}

// aPath without its final "/", so that a link in the folder's place is seen as a link.
void EnsureOwnFolder(const std::string& aPath) {
  // Creating comes first and EEXIST is accepted, so a new folder and one found in place go through
  // the same checks below.
  if (::mkdir(aPath.c_str(), 0700) != 0 && errno != EEXIST) {
    throw TFolderError("The temporary folder \"" + aPath +
                       "\" cannot be created: " + std::strerror(errno));
  }
  struct stat info {};
  // lstat describes a link itself, where stat would describe its target and the folder check would
  // pass.
  if (::lstat(aPath.c_str(), &info) != 0) {
    throw TFolderError("The temporary folder \"" + aPath +
                       "\" cannot be examined: " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    throw TFolderError("The temporary folder \"" + aPath +
                       "\" is not a folder (a link or a file is in its place)");
  }
  if (info.st_uid != ::geteuid()) {
    throw TFolderError("The temporary folder \"" + aPath + "\" belongs to another user (uid " +
                       std::to_string(info.st_uid) +
                       "); remove it or set TMPDIR to a folder of the user running Quillet");
  }
  // Only a folder found with group or other bits needs this: 0755 & 077 is 055, so it is set to
  // 0700. A folder just made with 0700 has none of them.
  if ((info.st_mode & 077) != 0 && ::chmod(aPath.c_str(), 0700) != 0) {
    throw TFolderError("The temporary folder \"" + aPath +
                       "\" cannot be restricted to its owner: " + std::strerror(errno));
  }
}

} // namespace

std::string ApplicationPath() {
  return WithDelimiter(std::filesystem::path(platform::ExecutablePath()).parent_path().string());
}

std::string DataPath() {
  return FolderFromEnvironment("QUILLET_COMMON_APPDATA", "/var/lib") + ProductFolder();
}

std::string TempPath() {
  return SystemTempPath() + ProductFolder();
}

std::string ResourcesPath() {
  return ApplicationPath() + "Resources/";
}

void CreateTempPath() {
  // The system's folder may be shared by all users, so neither its mode nor its owner is examined.
  const std::string base = SystemTempPath();
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) {
    throw TFolderError("The temporary folder \"" + base +
                       "\" cannot be created: " + error.message());
  }
  const nalo::TProject& project = nalo::Project();
  const std::string company = base + project.Company().Name();
  // The order matters: mkdir makes one level only, and the company folder is checked before
  // anything is created inside it.
  EnsureOwnFolder(company);
  EnsureOwnFolder(company + "/" + project.Product().NormalizeName());
}

} // namespace quillet::config
