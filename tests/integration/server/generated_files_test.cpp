// The sweep of generated files in the temporary folder, as an administrator sees it at start.
#include "support/quillet_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quillet::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each file is created with an age on one side of the lifetime, and the server is started only
// afterwards, so its first sweep meets them all at once.
TEST(GeneratedFiles, TheSweepAtStartKeepsOnlyWhatIsWithinItsLifetime) {
  QuilletOptions options;
  // The lifetime counts in minutes: with 60, the file aged 30min stays and the one aged 2h goes.
  options.Ini = "GeneratedFileLifetime=60\r\n";
  options.Start = false;
  QuilletProcess quillet(options);
  fs::create_directories(quillet.TempPath());
  fs::permissions(quillet.TempPath(), fs::perms::owner_all);
  fs::permissions(quillet.TempPath().parent_path(), fs::perms::owner_all);

  // These are 31 hexadecimal digits; the digit added in each name below makes the 32 of a
  // generated name.
  const std::string hex = "8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5";
  const struct {
    std::string Name;
    fs::file_time_type::duration Age;
    bool Kept;
  } files[] = {
      {hex + "0.wav", 2h, false},   // a leftover of an earlier run
      {hex + "1.jpg", 30min, true}, // within the hour
      {hex + "2.pdf", 3h, false},        {"2026-01-01 120000000.html", 2h, false},
      {"Sessions-Lager.ini", 48h, true}, // never swept
      {"readme.txt", 48h, true},         // not the server's
  };
  const auto now = fs::file_time_type::clock::now();
  for (const auto& file : files) {
    std::ofstream(quillet.TempPath() / file.Name, std::ios::binary) << "x";
    // The age is set after the stream has closed at the end of its statement, since writing would
    // set the time to the present again.
    fs::last_write_time(quillet.TempPath() / file.Name, now - file.Age);
  }

  quillet.Start();
  ASSERT_TRUE(quillet.WaitForPrompt()) << quillet.Stdout() << quillet.Stderr();
  const auto swept = [&] {
    for (const auto& file : files)
      if (fs::exists(quillet.TempPath() / file.Name) != file.Kept)
        return false;
    return true;
  };
  // The prompt may come before the sweep is done, so the state is polled for up to 100 × 50 ms,
  // which is five seconds.
  for (int i = 0; i < 100 && !swept(); ++i)
    std::this_thread::sleep_for(50ms);
  for (const auto& file : files)
    EXPECT_EQ(fs::exists(quillet.TempPath() / file.Name), file.Kept) << file.Name;
}

} // namespace
} // namespace quillet::test
