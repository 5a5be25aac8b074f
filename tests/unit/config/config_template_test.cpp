// The configuration template that an installation ships beside the program.
#include "config/webserver_configuration.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quillet::config::webserver::TCommon;
using quillet::test::TempDir;

// Read from the source tree, so the tests check the very file that is shipped and fail when an
// edit there departs from the defaults in the code.
std::string Template() {
  return quillet::test::ReadFile(fs::path(QUILLET_SOURCE_DIR) / "dist" / "quillet.ini");
}

// The server's configuration opened the way an installation opens it: the data folder has no
// file yet, so the template beside the program is copied there first.
class TInstalledConfiguration : public quillet::config::webserver::TConfiguration {
public:
  // Prepare is an argument of the base constructor, so the template is on disk before the base
  // class looks for it.
  TInstalledConfiguration(const TempDir& aRoot, const std::string& aTemplate)
      : TConfiguration(Prepare(aRoot, aTemplate), (aRoot.Path() / "app/").string(), "quillet.ini") {
  }

private:
  // Static because it runs before the base class exists. It leaves the data folder uncreated;
  // making it and copying the template is left to the configuration.
  static std::string Prepare(const TempDir& aRoot, const std::string& aTemplate) {
    fs::create_directories(aRoot.Path() / "app");
    // The temporary stream closes at the end of this statement, which flushes the text before the
    // file is read.
    std::ofstream(aRoot.Path() / "app" / "quillet.ini", std::ios::binary) << aTemplate;
    return (aRoot.Path() / "data/").string();
  }
};

// Removes the ";" in front of every line from aFirstLine on.
std::string Uncomment(std::string aText, const std::string& aFirstLine) {
  // The newlines on both sides demand a whole line, so neither part of a longer line nor the very
  // first line of the text matches. If nothing matches, the failure is recorded and the text
  // returned unchanged.
  std::size_t at = aText.find("\n" + aFirstLine + "\n");
  EXPECT_NE(at, std::string::npos) << aFirstLine;
  // Here at is the newline in front of the line being looked at. With "x\n;A\n;B\n" and ";A" it
  // goes 1, 3, 5 and leaves "x\nA\nB\n"; at 5 no character follows, which ends the loop.
  while (at != std::string::npos && at + 1 < aText.size()) {
    // Just one mark is removed, so a line that starts with two remains a comment.
    if (aText[at + 1] == ';') {
      aText.erase(at + 1, 1);
    }
    at = aText.find('\n', at + 1);
  }
  return aText;
}

// Uses EXPECT throughout, so one run reports every setting that differs. A new common setting is
// compared only once it has a line here.
void ExpectSameCommon(const TCommon& aActual, const TCommon& aExpected) {
  EXPECT_EQ(aActual.Port(), aExpected.Port());
  EXPECT_EQ(aActual.Servername(), aExpected.Servername());
  EXPECT_EQ(aActual.EnvironmentListing(), aExpected.EnvironmentListing());
  EXPECT_EQ(aActual.EnvironmentCount(), aExpected.EnvironmentCount());
  EXPECT_EQ(aActual.MaxRequestHeaderBytes(), aExpected.MaxRequestHeaderBytes());
  EXPECT_EQ(aActual.MaxRequestBodyBytes(), aExpected.MaxRequestBodyBytes());
  EXPECT_EQ(aActual.RequestReadTimeout(), aExpected.RequestReadTimeout());
  EXPECT_EQ(aActual.MaxConnections(), aExpected.MaxConnections());
  EXPECT_EQ(aActual.MaxConnectionsPerAddress(), aExpected.MaxConnectionsPerAddress());
  EXPECT_EQ(aActual.NAVConnectTimeout(), aExpected.NAVConnectTimeout());
  EXPECT_EQ(aActual.NAVTimeout(), aExpected.NAVTimeout());
  EXPECT_EQ(aActual.NAVKeepAlive(), aExpected.NAVKeepAlive());
  EXPECT_EQ(aActual.NAVCAFile(), aExpected.NAVCAFile());
  EXPECT_EQ(aActual.SpeechVoice(), aExpected.SpeechVoice());
  EXPECT_EQ(aActual.SpeechCacheEntries(), aExpected.SpeechCacheEntries());
  EXPECT_EQ(aActual.SpeechMaxCharacters(), aExpected.SpeechMaxCharacters());
  EXPECT_EQ(aActual.GeneratedFileLifetime(), aExpected.GeneratedFileLifetime());
  EXPECT_EQ(aActual.PasswordKey(), aExpected.PasswordKey());
  EXPECT_EQ(aActual.AdminAddresses(), aExpected.AdminAddresses());
}

TEST(ConfigTemplateTest, IsCopiedAndHoldsTheDefaults) {
  const std::string text = Template();
  // An empty template would equal the defaults by itself and let the comparison below prove
  // nothing.
  ASSERT_FALSE(text.empty());
  TempDir withTemplate;
  TempDir without;
  const TInstalledConfiguration installed(withTemplate, text);
  EXPECT_TRUE(fs::exists(withTemplate.Path() / "data" / "quillet.ini"));
  // An empty template yields a file without keys, hence the built-in defaults. It needs a root of
  // its own, as both configurations use the same folder names.
  const TInstalledConfiguration defaults(without, "");
  ExpectSameCommon(installed.Common(), defaults.Common());
  EXPECT_FALSE(installed.Environment().GetExists(1));
}

TEST(ConfigTemplateTest, CommentedKeysShowTheirDefaults) {
  TempDir root;
  TempDir without;
  // The line is searched with its value, so changing the key in the template alone already fails
  // in Uncomment. Everything below that line becomes active as well and must still equal the
  // defaults.
  const TInstalledConfiguration installed(root, Uncomment(Template(), ";PasswordKey=0x5A3C96E1"));
  const TInstalledConfiguration defaults(without, "");
  EXPECT_EQ(installed.Common().PasswordKey(), TCommon::kDefaultPasswordKey);
  ExpectSameCommon(installed.Common(), defaults.Common());
}

TEST(ConfigTemplateTest, TheExampleEnvironmentsAreComplete) {
  std::string text = Uncomment(Template(), ";[Environment1]");
  // The count is an active line of the template, not a commented one, so it is replaced here
  // rather than uncommented.
  const std::size_t count = text.find("\nEnvironmentCount=0\n");
  ASSERT_NE(count, std::string::npos);
  // 20 is the length of the searched text: 16 letters of the key, "=0" and the two newlines. The
  // assertion before it matters, since replace throws when given npos.
  text.replace(count, 20, "\nEnvironmentCount=2\n");
  TempDir root;
  const TInstalledConfiguration installed(root, text);
  const auto& environment = installed.Environment();
  EXPECT_EQ(installed.Common().EnvironmentCount(), 2);
  for (int index : {1, 2}) {
    EXPECT_TRUE(environment.GetExists(index));
    EXPECT_FALSE(environment.GetNAVWebserviceURI(index).empty());
    EXPECT_EQ(environment.GetNAVWebserviceName(index), "Handheld");
    EXPECT_FALSE(environment.GetNAVDefaultCompanyName(index).empty());
  }
  // The first example spells out every default, the second differs from them.
  EXPECT_EQ(environment.GetCode(1), "LAGER");
  EXPECT_FALSE(environment.GetLogoActive(1));
  EXPECT_TRUE(environment.GetAudioOnSpeech(1));
  EXPECT_FALSE(environment.GetLogHTMLToFile(1));
  EXPECT_EQ(environment.GetFormMethod(1), "Post");
  EXPECT_TRUE(environment.GetReplayProtection(1));
  EXPECT_EQ(environment.GetPrintPathMap(1), "");
  EXPECT_EQ(environment.GetCode(2), "TEST");
  EXPECT_TRUE(environment.GetLogoActive(2));
  EXPECT_FALSE(environment.GetAudioOnSpeech(2));
  EXPECT_TRUE(environment.GetLogHTMLToFile(2));
  EXPECT_EQ(environment.GetLoginType(2), "UserPasswordSeparated");
  EXPECT_EQ(environment.GetFormMethod(2), "Get");
  EXPECT_FALSE(environment.GetReplayProtection(2));
}

} // namespace
