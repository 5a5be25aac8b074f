/*
 * Moves test data between memory, files and command-line tools. DecodeQRCode relies on RunTool,
 * which records a failed tool as a test failure but still returns its output.
 */
#include "tools.h"

#include "support/child_process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace quillet::media::test {

std::string AsString(const std::vector<std::byte>& aBytes) {
  return std::string(reinterpret_cast<const char*>(aBytes.data()), aBytes.size());
}

void WriteTestFile(const std::filesystem::path& aFile, const std::vector<std::byte>& aBytes) {
  std::ofstream out(aFile, std::ios::binary);
  out.write(reinterpret_cast<const char*>(aBytes.data()),
            static_cast<std::streamsize>(aBytes.size()));
  // Closing flushes the buffer, so the check afterwards also catches errors that appear only then,
  // such as a full disk.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write the test file " + aFile.string());
  }
}

std::string RunTool(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs) {
  quillet::test::ChildProcess child(aProgram, aArgs);
  child.CloseStdin();
  const std::optional<int> exitCode = child.Wait();
  // A missing exit code also differs from 0. ASSERT_EQ is impossible here because it needs a void
  // function.
  EXPECT_EQ(exitCode, 0) << aProgram << ": " << child.Stderr();
  return child.Stdout();
}

std::string DecodeQRCode(const std::filesystem::path& aImage) {
  // -Sbinary prints the symbol's bytes as they are instead of guessing a character set.
  std::string data =
      RunTool("/usr/bin/zbarimg", {"--nodbus", "--raw", "-q", "-Sbinary", aImage.string()});
  // Drops one line end at most; an empty result stays empty.
  if (!data.empty() && data.back() == '\n') {
    data.pop_back();
  }
  return data;
}

} // namespace quillet::media::test
