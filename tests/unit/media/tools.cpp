#include "tools.h"

#include "support/child_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillet::media::test {

std::string RunTool(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs) {
  quillet::test::ChildProcess child(aProgram, aArgs);
  child.CloseStdin();
  const std::optional<int> exitCode = child.Wait();
  EXPECT_EQ(exitCode, 0) << aProgram << ": " << child.Stderr();
  return child.Stdout();
}

std::string DecodeQRCode(const std::filesystem::path& aImage) {
  // -Sbinary prints the symbol's bytes as they are instead of guessing a character set.
  std::string data =
      RunTool("/usr/bin/zbarimg", {"--nodbus", "--raw", "-q", "-Sbinary", aImage.string()});
  if (!data.empty() && data.back() == '\n') {
    data.pop_back();
  }
  return data;
}

} // namespace quillet::media::test
