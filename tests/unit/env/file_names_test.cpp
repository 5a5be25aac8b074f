/*
 * Checks the two rules for file names: IsPlainFileName keeps a name inside its folder, and the
 * stricter IsGeneratedFileName wants 32 hex digits and one of a few extensions.
 */
#include "env/folder_file.h"
#include "env/generated_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::env {
namespace {

TEST(FileNames, OnlyPlainNamesReachTheFolder) {
  const std::vector<std::string> plain = {"style.css", "msg-ready.wav", "x", "a.b.c"};
  for (const auto& name : plain) {
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  }
  // The length 3 keeps the NUL inside the last name. Without it the string would end after the a
  // and be a plain name.
  const std::vector<std::string> refused = {
      "",      ".",
      "..",    ".hidden",
      "a..b",  "../quillet.ini",
      "a/b",   "a\\b",
      "..\\x", std::string("a\0b", 3),
  };
  for (const auto& name : refused) {
    EXPECT_FALSE(IsPlainFileName(name)) << name;
  }
}

TEST(FileNames, TempServesGeneratedNamesOnly) {
  const std::string guid = "8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B";
  EXPECT_TRUE(IsGeneratedFileName(guid + ".wav"));
  EXPECT_TRUE(IsGeneratedFileName(guid + ".jpg"));
  EXPECT_TRUE(IsGeneratedFileName(guid + ".pdf"));
  // 31 and 33 digits are refused as well as a G among the 32.
  const std::vector<std::string> refused = {
      guid + ".html",
      guid + ".ini",
      guid + ".WAV",
      guid.substr(1) + ".wav",
      guid + "0.wav",
      "8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5G.wav",
      "Sessions-Lager.ini",
      "2024-05-01 120000123.html",
      "fennick-hhs-startup.reg",
      "",
  };
  for (const auto& name : refused) {
    EXPECT_FALSE(IsGeneratedFileName(name)) << name;
  }
}

} // namespace
} // namespace quillet::env
