// "cmake --install" puts one self-contained folder together; its first start makes the
// configuration file from the template.
#include "support/child_process.h"
#include "support/quillet_process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quillet::test::ChildProcess;
using quillet::test::QuilletOptions;
using quillet::test::QuilletProcess;
using quillet::test::ReadFile;
using quillet::test::TempDir;

// Runs the install step of the build tree into a temporary prefix, compares the result with the
// source tree, and then starts the installed program itself. The second half depends on the first:
// the program and the template it copies are the ones just installed.
TEST(InstallTest, OneFolderWithProgramResourcesAndTemplate) {
  TempDir root;
  const fs::path prefix = root.Path() / "opt" / "quillet";
  {
    // "cmake --install" takes the build tree, here the parent of the folder with the binaries.
    ChildProcess install("/usr/bin/cmake", {"--install", fs::path(QUILLET_BIN_DIR).parent_path(),
                                            "--prefix", prefix.string()});
    ASSERT_EQ(install.Wait(std::chrono::seconds(60)), 0) << install.Stderr();
  }
  struct stat info {};
  ASSERT_EQ(::stat((prefix / "quillet").c_str(), &info), 0);
  EXPECT_TRUE((info.st_mode & S_IXUSR) != 0);
  // Walks the source, not the installed folder: a missing file or subfolder fails, an extra one
  // goes unnoticed.
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(QUILLET_SOURCE_DIR) / "resources")) {
    const fs::path relative =
        fs::relative(entry.path(), fs::path(QUILLET_SOURCE_DIR) / "resources");
    EXPECT_TRUE(fs::exists(prefix / "Resources" / relative)) << relative;
  }
  const std::string shipped = ReadFile(fs::path(QUILLET_SOURCE_DIR) / "dist" / "quillet.ini");
  EXPECT_EQ(ReadFile(prefix / "quillet.ini"), shipped);

  // The installed program's first start copies the template into the (empty) data folder.
  QuilletOptions options;
  options.Program = prefix / "quillet";
  // A configuration written by the test would hide whether the template was copied.
  options.WriteConfiguration = false;
  QuilletProcess quillet(options);
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout();
  EXPECT_EQ(quillet.Quit(), 0) << quillet.Stdout();
  EXPECT_EQ(ReadFile(quillet.DataPath() / "quillet.ini"), shipped);
}

} // namespace
