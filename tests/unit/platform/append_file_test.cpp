#include "platform/append_file.h"

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

namespace quillet::platform {
namespace {

using quillet::test::ReadFile;

// Files of this process may grow to aBytes only, as on a file system that is full: a write
// beyond it writes what fits and reports the short count.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t aBytes) {
    ::getrlimit(RLIMIT_FSIZE, &fSaved);
    fSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = fSaved;
    limit.rlim_cur = aBytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      throw std::runtime_error("Cannot limit the file size");
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &fSaved);
    std::signal(SIGXFSZ, fSignal);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit fSaved{};
  void (*fSignal)(int) = SIG_DFL;
};

TEST(AppendFile, ALineThatFitsOnlyInPartLeavesNothingOfItBehind) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "Sent-Lager.txt";
  TAppendFile list(file, 0600);
  list.Append("first\n");
  {
    const TFileSizeLimit full(8);
    EXPECT_THROW(list.Append("second\n"), std::runtime_error); // two bytes would fit
    EXPECT_THROW(list.Append("third\n"), std::runtime_error);  // nothing fits
  }
  // Room again: the next line is a line of its own, not the tail of the part written before.
  list.Append("fourth\n");
  EXPECT_EQ(ReadFile(file), "first\nfourth\n");
}

} // namespace
} // namespace quillet::platform
