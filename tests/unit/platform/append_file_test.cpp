#include "platform/append_file.h"

#include "support/file_size_limit.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillet::platform {
namespace {

using quillet::test::ReadFile;

TEST(AppendFile, ALineThatFitsOnlyInPartLeavesNothingOfItBehind) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "Sent-Lager.txt";
  TAppendFile list(file, 0600);
  list.Append("first\n");
  {
    const quillet::test::FileSizeLimit full(8);
    EXPECT_THROW(list.Append("second\n"), std::runtime_error); // two bytes would fit
    EXPECT_THROW(list.Append("third\n"), std::runtime_error);  // nothing fits
  }
  // Room again: the next line is a line of its own, not the tail of the part written before.
  list.Append("fourth\n");
  EXPECT_EQ(ReadFile(file), "first\nfourth\n");
}

} // namespace
} // namespace quillet::platform
