/*
 * Checks the files made for pages, namely QR code images, QR code sheets and spoken prompts, from
 * the call that publishes them to the row they give in the rendered page. The generated file is
 * found again through the URL in that page and recognised by its first bytes, so name, link and
 * content are tested together.
 */
#include "../render/render_test_support.h"
#include "env/environment.h"
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "env/published_media.h"
#include "render/template_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

namespace quillet::env {
namespace {

using namespace std::chrono_literals;

using render::test::TableOf;

class TSpeakingEnvironment : public TEnvironment {
public:
  void ExecuteRequest(TEnvironmentRequest, http::TResponse&) override {}
};

// Generated files in a folder of their own, and an environment that publishes into it.
class PublishedMedia : public ::testing::Test {
protected:
  PublishedMedia() {
    fEnvironment.Code = "Lager";
    fEnvironment.AudioOnSpeech = true;
    // A plain pointer to a member of the fixture. fFiles is declared before fEnvironment and so
    // outlives it.
    fEnvironment.GeneratedFiles = &fFiles;
  }

  // The first 4 bytes of a generated file referenced as aURL.
  std::string Magic(const std::string& aURL) const {
    // Drops the leading "/t/" and leaves the file name. An empty URL would make substr throw.
    std::ifstream in(fDir.Path() / aURL.substr(3), std::ios::binary);
    std::string magic(4, '\0');
    in.read(magic.data(), 4);
    // A file shorter than 4 bytes fails the read and gives an empty text, not one padded with
    // NULs.
    return in ? magic : std::string();
  }

  bool FolderEmpty() const { return std::filesystem::is_empty(fDir.Path()); }

  quillet::test::TempDir fDir;
  // Has to follow fDir, whose path it needs, and is destroyed before it.
  TGeneratedFiles fFiles{std::make_unique<TLocalFolderStore>(fDir.Path()), RunGeneratedFileKey(),
                         60min};
  TSpeakingEnvironment fEnvironment;
};

TEST_F(PublishedMedia, AQRCodeImageIsAJPEGShownAsAnImageRow) {
  const TPublishedFile image = PublishQRCodeImage(fFiles, "http://lager:8080/lager/", false);
  render::TTemplateBuilder builder;
  builder.Image(image.URL, "ignored");
  const std::string table = TableOf(builder.Render());
  std::smatch match;
  const std::regex row("        <tr><td colspan=\"2\"><center><img src=\"(/t/[0-9A-F]{32}\\.jpg)\" "
                       "/></center></td></tr>\n");
  ASSERT_TRUE(std::regex_match(table, match, row)) << table;
  // A JPEG starts with these three bytes; the fourth differs between files and is left out.
  EXPECT_EQ(Magic(match[1]).substr(0, 3), "\xFF\xD8\xFF");
  // The same text leads to the same name, so a page shown again links to the same file.
  EXPECT_EQ(PublishQRCodeImage(fFiles, "http://lager:8080/lager/", false).URL, image.URL);
}

TEST_F(PublishedMedia, ASpokenPromptIsAWAVPlayedInsteadOfTheReadySound) {
  render::TTemplateBuilder builder;
  builder.AudioOnReady = true;
  builder.Audio(fEnvironment.SpokenPrompt("Bitte Lagerplatz scannen"));
  builder.Text("x");
  const std::string table = TableOf(builder.Render());
  std::smatch match;
  // The \1 demands that the bgsound element for old browsers plays the same file as the audio
  // element.
  const std::regex audio("  <audio autoplay=\"autoplay\">\n"
                         "    <source src=\"(/t/[0-9A-F]{32}\\.wav)\" type=\"audio/wav\">\n"
                         "    <!--\\[if lt IE 9\\]>\n"
                         "    <bgsound src=\"\\1\" loop=\"1\">\n"
                         "    <!\\[endif\\]-->\n"
                         "  </audio>\n"
                         "        <tr>.*</tr>\n");
  // The spoken text replaces the ready sound.
  ASSERT_TRUE(std::regex_match(table, match, audio)) << table;
  EXPECT_EQ(Magic(match[1]), "RIFF");
}

TEST_F(PublishedMedia, NoSpeechAndNoDataWriteNoFile) {
  fEnvironment.AudioOnSpeech = false;
  EXPECT_EQ(fEnvironment.SpokenPrompt("Bitte Lagerplatz scannen"), "");
  fEnvironment.AudioOnSpeech = true;
  EXPECT_EQ(fEnvironment.SpokenPrompt(""), "");
  // Looked at after both calls, so neither the switched-off speech nor the empty text may have
  // left a file.
  EXPECT_TRUE(FolderEmpty());
}

TEST_F(PublishedMedia, ASheetThatCannotBeStoredLosesOnlyItsLink) {
  const TPublishedFile sheet = PublishQRCodeSheet(fFiles, "Titel", "Text", "Betreff", false);
  EXPECT_EQ(Magic(sheet.URL), "%PDF");

  std::ofstream(fDir.Path() / "file") << "x";
  TGeneratedFiles blocked(std::make_unique<TLocalFolderStore>(fDir.Path() / "file" / "below"),
                          RunGeneratedFileKey(), 60min);
  // A failed write costs the link but raises no error. The text of 3000 letters below still
  // throws, because it is longer than the 2953 bytes the largest QR code holds.
  EXPECT_EQ(PublishQRCodeSheet(blocked, "Titel", "Text", "Betreff", false).URL, "");
  // A text that makes no code is an error, not a sheet without one.
  EXPECT_THROW(PublishQRCodeSheet(blocked, "Titel", std::string(3000, 'a'), "Betreff", false),
               std::runtime_error);
}

} // namespace
} // namespace quillet::env
