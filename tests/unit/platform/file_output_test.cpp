/*
 * Checks WriteFileReplacing from the outside, by the content of the target and by what else is in
 * its folder afterwards.
 */
#include "platform/file_output.h"

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace quillet::platform {
namespace {

using quillet::test::ReadFile;

// Counts the entries directly in the folder, subfolders included; the empty braces give the end
// iterator.
std::size_t FilesIn(const std::filesystem::path& aFolder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(aFolder), {}));
}

TEST(FileOutput, AnOlderLongerFileIsReplacedCompletelyAndNothingElseStays) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "prompt.wav";
  {
    // Longer than the new content, so a write without truncation would leave a visible tail. The
    // block closes the stream before the file is replaced.
    std::ofstream old(file);
    old << "an older, longer file that must be replaced completely by the new bytes";
  }
  WriteFileReplacing(file, std::string_view("RIFF new"));
  EXPECT_EQ(ReadFile(file), "RIFF new");
  // No temporary file is left beside it.
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

TEST(FileOutput, AFileThatCannotBeWrittenFailsAndLeavesNothing) {
  quillet::test::TempDir dir;
  // The parent folder does not exist. The check below also shows that it is not created on the
  // way.
  EXPECT_THROW(WriteFileReplacing(dir.Path() / "missing" / "sheet.pdf", std::string_view("%PDF")),
               std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

} // namespace
} // namespace quillet::platform
