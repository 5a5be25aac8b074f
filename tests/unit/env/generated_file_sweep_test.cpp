#include "env/generated_file_sweep.h"
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "support/recorded_server_events.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quillet::env {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHex = "8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B";

// A page log name needs the full time stamp of 8 and 9 digits, optionally with a numeric counter:
// "-2" passes, "-x" and the short "1305" do not.
TEST(GeneratedFileSweep, SweepsOnlyNamesItGenerated) {
  const struct {
    std::string Name;
    bool Swept;
  } cases[] = {
      {kHex + ".wav", true},
      {kHex + ".jpg", true},
      {kHex + ".pdf", true},
      {kHex + ".reg", true},
      {"2026-12-14 130533123.html", true},
      {"2026-12-14 130533123-2.html", true},
      {".Sessions-Lager.ini." + kHex + ".part", true},
      {"Sessions-Lager.ini", false},
      {"Sessions-Lager.html", false},
      {"2026-12-14 1305.html", false},
      {"2026-12-14 130533123-x.html", false},
      {kHex + ".ini", false},
      {"notes.txt", false},
      {".part", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsSweptFileName(c.Name), c.Swept) << c.Name;
}

TEST(GeneratedFileSweep, DeletesWhatOutlivedItsLifetimeAndNothingElse) {
  test::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  struct TFile {
    std::string Name;
    fs::file_time_type::duration Age;
    fs::perms Mode;
    bool Kept;
  };
  const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read;
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const std::vector<TFile> files = {
      {"0" + kHex.substr(1) + ".wav", 2h, shared, false},       // past the lifetime
      {"1" + kHex.substr(1) + ".wav", 30min, shared, true},     // within it
      {"2" + kHex.substr(1) + ".jpg", 20min, ownerOnly, false}, // credentials: 15 minutes
      {"3" + kHex.substr(1) + ".pdf", 5min, ownerOnly, true},   // credentials, young
      // Stamped in the future: the clock was set back after they were written. Credentials
      // cannot wait for an age that cannot be told; a file written while the sweep ran stays.
      {"5" + kHex.substr(1) + ".jpg", -2h, ownerOnly, false},
      {"6" + kHex.substr(1) + ".jpg", -30s, ownerOnly, true},
      {"7" + kHex.substr(1) + ".wav", -2h, shared, true},
      {"2026-12-14 130533123.html", 2h, ownerOnly, false}, // page log
      {".x." + kHex + ".part", 2h, ownerOnly, false},      // an interrupted write
      {"Sessions-Lager.ini", 48h, ownerOnly, true},        // never
      {"notes.txt", 48h, shared, true},                    // not ours
  };
  for (const auto& file : files) {
    const auto path = dir.Path() / file.Name;
    std::ofstream(path, std::ios::binary) << "0123456789";
    fs::permissions(path, file.Mode);
    fs::last_write_time(path, now - file.Age);
  }
  // A link under a generated name is not followed, and its target stays.
  fs::create_symlink(dir.Path() / "notes.txt", dir.Path() / ("4" + kHex.substr(1) + ".wav"));

  test::TRecordedServerEvents events;
  TGeneratedFiles generated(std::make_unique<TLocalFolderStore>(dir.Path(), events),
                            RunGeneratedFileKey(), 60min);
  TGeneratedFileSweep sweep(generated);
  const TGeneratedFileStats left = sweep.SweepNow(now);
  for (const auto& file : files)
    EXPECT_EQ(fs::exists(dir.Path() / file.Name), file.Kept) << file.Name;
  EXPECT_TRUE(fs::is_symlink(dir.Path() / ("4" + kHex.substr(1) + ".wav")));
  EXPECT_EQ(left.Files, 4u); // the generated files kept
  EXPECT_EQ(left.Bytes, 40u);
  EXPECT_EQ(sweep.Stats().Files, 4u);
  EXPECT_GE(sweep.Sweeps(), 1u);
  EXPECT_EQ(generated.Stats().Files, 4u); // counted where they are, between sweeps too
}

} // namespace
} // namespace quillet::env
