#include "media/generated_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quillet::media {
namespace {

TEST(GeneratedFileName, TheSameContentGivesTheSameNameAndNothingElseDoes) {
  const std::string name = GeneratedFileName({"speech", "de", "Bitte scannen"}, ".wav");
  ASSERT_EQ(name.size(), 36u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 32u);
  EXPECT_TRUE(name.ends_with(".wav"));
  EXPECT_EQ(GeneratedFileName({"speech", "de", "Bitte scannen"}, ".wav"), name);
  EXPECT_NE(GeneratedFileName({"speech", "en", "Bitte scannen"}, ".wav"), name);
  EXPECT_NE(GeneratedFileName({"speech", "de", "Bitte scannen!"}, ".wav"), name);
  // Parts are kept apart: moving a character from one part to the next is another name.
  EXPECT_NE(GeneratedFileName({"ab", "c"}, ".jpg"), GeneratedFileName({"a", "bc"}, ".jpg"));
  // The name does not spell out its content.
  EXPECT_EQ(GeneratedFileName({"x", "LAGER\tgeheim"}, ".jpg").find("LAGER"), std::string::npos);
}

TEST(GeneratedFileName, AnExistingFileIsReusedWithAFreshTime) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "A.wav";
  EXPECT_FALSE(ReuseGeneratedFile(file));
  std::ofstream(file) << "RIFF";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(3);
  std::filesystem::last_write_time(file, old);
  EXPECT_TRUE(ReuseGeneratedFile(file));
  EXPECT_GT(std::filesystem::last_write_time(file), old + std::chrono::hours(2));
  // A file touched moments ago is not written again on every page.
  const auto recent = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
  std::filesystem::last_write_time(file, recent);
  EXPECT_TRUE(ReuseGeneratedFile(file));
  EXPECT_EQ(std::filesystem::last_write_time(file), recent);
  std::filesystem::create_directory(dir.Path() / "B.wav");
  EXPECT_FALSE(ReuseGeneratedFile(dir.Path() / "B.wav"));
}

} // namespace
} // namespace quillet::media
