/*
 * Tests the builder calls that write files: a QR code as JPEG and spoken text as WAV. The fixture
 * sends the temporary folder to a fresh place, the test renders the page, takes the generated name
 * out of the markup and then reads that file's first bytes. Calls that should produce nothing must
 * leave both the table and the folder empty.
 */
#include "render/template_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "config/folders.h"
#include "render_test_support.h"
#include "support/temp_dir.h"

namespace quillet::render {
namespace {

using test::TableOf;

// Points TMPDIR (and so the temporary folder) into a fresh folder for one test.
class GeneratedFiles : public ::testing::Test {
protected:
  // When TMPDIR was not set, fOldTmpDir stays empty, and TearDown removes the variable instead of
  // setting it to an empty text.
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) {
      fOldTmpDir = old;
    }
    ::setenv("TMPDIR", fTmp.Path().c_str(), 1);
  }

  void TearDown() override {
    if (fOldTmpDir) {
      ::setenv("TMPDIR", fOldTmpDir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The first 4 bytes of a generated file referenced as "/t/" + aName.
  static std::string Magic(const std::string& aName) {
    std::ifstream in(std::filesystem::path(config::TempPath()) / aName, std::ios::binary);
    std::string magic(4, '\0');
    in.read(magic.data(), 4);
    // A missing file or one under 4 bytes gives an empty string, which matches no signature.
    return in ? magic : std::string();
  }

  quillet::test::TempDir fTmp;
  std::optional<std::string> fOldTmpDir;
};

TEST_F(GeneratedFiles, ImageQRCodeWritesAJPEGAndAddsItsImageRow) {
  TTemplateBuilder builder;
  builder.ImageQRCode("http://lager:8080/lager/", "ignored");
  const std::string table = TableOf(builder.Render());
  std::smatch match;
  // The whole table must match, so a second row or an audio element fails the test.
  const std::regex row("        <tr><td colspan=\"2\"><center><img src=\"/t/([0-9A-F]{32}\\.jpg)\" "
                       "/></center></td></tr>\n");
  ASSERT_TRUE(std::regex_match(table, match, row)) << table;
  EXPECT_EQ(Magic(match[1]).substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(GeneratedFiles, SpeechWritesAWAVAndAddsItsAudio) {
  TTemplateBuilder builder;
  builder.AudioOnSpeech = true;
  builder.AudioOnReady = true;
  builder.Speech("Bitte Lagerplatz scannen");
  builder.Text("x");
  const std::string table = TableOf(builder.Render());
  std::smatch match;
  // \1 demands the same file name in both elements, and "." stops at a line end, so exactly one
  // row may follow.
  const std::regex audio("  <audio autoplay=\"autoplay\">\n"
                         "    <source src=\"/t/([0-9A-F]{32}\\.wav)\" type=\"audio/wav\">\n"
                         "    <!--\\[if lt IE 9\\]>\n"
                         "    <bgsound src=\"/t/\\1\" loop=\"1\">\n"
                         "    <!\\[endif\\]-->\n"
                         "  </audio>\n"
                         "        <tr>.*</tr>\n");
  // The spoken text replaces the ready sound.
  ASSERT_TRUE(std::regex_match(table, match, audio)) << table;
  EXPECT_EQ(Magic(match[1]), "RIFF");
}

// AudioOnSpeech is left at its default here, and the QR code gets empty data.
TEST_F(GeneratedFiles, SpeechSwitchedOffWritesNoFile) {
  TTemplateBuilder builder;
  builder.Speech("Bitte Lagerplatz scannen");
  builder.ImageQRCode("");
  EXPECT_EQ(TableOf(builder.Render()), "");
  // The folder may be absent or empty; only a file in it is an error.
  EXPECT_FALSE(std::filesystem::exists(config::TempPath()) &&
               !std::filesystem::is_empty(config::TempPath()));
}

} // namespace
} // namespace quillet::render
