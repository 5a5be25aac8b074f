#include "web/html_log.h"

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quillet::web {
namespace {

// A page the full folder cannot take fails its log, and leaves no empty or cut-off log file that
// would pass for the page as it was sent.
TEST(HTMLLog, APageTheFolderCannotTakeLeavesNoLogFile) {
  quillet::test::TempDir dir;
  const std::string folder = dir.Path().string() + "/";
  const std::string page(4096, 'x');
  {
    const quillet::test::FileSizeLimit full(100);
    EXPECT_THROW(LogHTML(folder, page), std::runtime_error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // Room again: the next page is logged whole.
  LogHTML(folder, page);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_EQ(std::filesystem::file_size(*std::filesystem::directory_iterator(dir.Path())),
            page.size() + 2); // the page ends with CR LF
}

} // namespace
} // namespace quillet::web
