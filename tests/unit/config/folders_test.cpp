/*
 * Checks how the program's folders are derived from the executable's place and from environment
 * variables, and how the temporary folder is created. The path tests only compare strings, each
 * ending in a slash. The CreateTempPath tests point TMPDIR at a fresh folder first, then inspect
 * the mode of the result or the error for a folder that must not be used.
 */
#include "config/folders.h"

#include "support/env_var.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quillet::test::TempDir;
using quillet::test::TScopedEnv;

TEST(Folders, ApplicationAndResourcesBesideTheExecutable) {
  const std::string app = quillet::config::ApplicationPath();
  // On Linux this link leads to the running binary, which gives the expected folder independently
  // of the code under test.
  EXPECT_EQ(app, fs::canonical("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(quillet::config::ResourcesPath(), app + "Resources/");
}

TEST(Folders, DataPathFromTheEnvironment) {
  {
    const TScopedEnv appdata("QUILLET_COMMON_APPDATA", "/srv/appdata");
    EXPECT_EQ(quillet::config::DataPath(), "/srv/appdata/Fennick/QUILLET/");
  }
  {
    // A closing slash in the variable must not be doubled in the result.
    const TScopedEnv appdata("QUILLET_COMMON_APPDATA", "/srv/appdata/");
    EXPECT_EQ(quillet::config::DataPath(), "/srv/appdata/Fennick/QUILLET/");
  }
  {
    // A relative value is resolved against the current folder.
    const TScopedEnv appdata("QUILLET_COMMON_APPDATA", "demo/data");
    EXPECT_EQ(quillet::config::DataPath(),
              (fs::current_path() / "demo" / "data" / "Fennick" / "QUILLET").string() + "/");
  }
  // A null value stands for the variable not being set, which selects the fixed system folder.
  const TScopedEnv appdata("QUILLET_COMMON_APPDATA", nullptr);
  EXPECT_EQ(quillet::config::DataPath(), "/var/lib/Fennick/QUILLET/");
}

TEST(Folders, TempPathFromTheEnvironment) {
  {
    const TScopedEnv tmp("TMPDIR", "/scratch/tmp/");
    EXPECT_EQ(quillet::config::TempPath(), "/scratch/tmp/Fennick/QUILLET/");
  }
  {
    // An empty value counts as not set; otherwise the path would start at the root folder.
    const TScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(quillet::config::TempPath(), "/tmp/Fennick/QUILLET/");
  }
  const TScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(quillet::config::TempPath(), "/tmp/Fennick/QUILLET/");
}

TEST(Folders, CreateTempPathMakesPrivateFolders) {
  TempDir dir;
  // Neither "a" nor "b" exists, so missing parents have to be created too.
  const TScopedEnv tmp("TMPDIR", (dir.Path() / "a" / "b").c_str());
  quillet::config::CreateTempPath();
  const std::string path = quillet::config::TempPath();
  EXPECT_EQ(path, (dir.Path() / "a" / "b" / "Fennick" / "QUILLET").string() + "/");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A second start finds its own folders; one opened up to others is closed again.
  ::chmod(path.c_str(), 0777);
  quillet::config::CreateTempPath();
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Folders, CreateTempPathRefusesALinkInItsPlace) {
  TempDir dir;
  const TScopedEnv tmp("TMPDIR", dir.Path().c_str());
  fs::create_directories(dir.Path() / "elsewhere");
  // The link replaces the upper of the two folders and has a valid target, so simply creating
  // folders through it would succeed. The refusal must therefore come from a check of that level,
  // not just of the last one.
  fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "Fennick");
  try {
    quillet::config::CreateTempPath();
    // FAIL leaves the test at once, so reaching it means that no exception was thrown.
    FAIL() << "a link in place of the folder was accepted";
  } catch (const quillet::config::TFolderError& error) {
    EXPECT_NE(std::string(error.what()).find("not a folder"), std::string::npos) << error.what();
  }
}

TEST(Folders, CreateTempPathRefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "handing a folder to another user needs root";
  }
  TempDir dir;
  const TScopedEnv tmp("TMPDIR", dir.Path().c_str());
  fs::create_directories(dir.Path() / "Fennick" / "QUILLET");
  // Root runs with user id 0, so this owner differs from the caller although the folder is
  // otherwise as expected.
  ASSERT_EQ(::chown((dir.Path() / "Fennick" / "QUILLET").c_str(), 65534, 65534), 0);
  try {
    quillet::config::CreateTempPath();
    FAIL() << "a folder of another user was accepted";
  } catch (const quillet::config::TFolderError& error) {
    EXPECT_NE(std::string(error.what()).find("belongs to another user"), std::string::npos)
        << error.what();
  }
}

} // namespace
