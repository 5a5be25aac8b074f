/*
 * Opens the server's configuration over temporary folders and checks what its getters return for
 * given ini texts and folder states. Most value tests go through Open, which writes the data
 * folder's file and then constructs the configuration on it. The tests of the template, of a
 * required file and of a blocked folder construct it directly, because there the outcome depends
 * on which files exist beforehand. Found, Copied and CopyError tell these outcomes apart.
 */
#include "config/webserver_configuration.h"

#include "config/folders.h"
#include "platform/computer_name.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using quillet::test::TempDir;
using quillet::test::TScopedEnv;

// The web server's configuration over a data folder and an application folder of a test.
class TTestConfiguration : public quillet::config::webserver::TConfiguration {
public:
  // Both folders are handed on with a closing slash, which a path's own string lacks. With
  // aMustExist set, a missing data file throws instead of falling back to the template or the
  // defaults.
  TTestConfiguration(const fs::path& aDataPath, const fs::path& aApplicationPath,
                     bool aMustExist = false)
      : TConfiguration(aDataPath.string() + "/", aApplicationPath.string() + "/", "quillet.ini",
                       aMustExist) {}
};

// Creates missing parent folders and replaces an existing file, so a test can write the same path
// repeatedly.
void WriteFile(const fs::path& aPath, const std::string& aText) {
  fs::create_directories(aPath.parent_path());
  std::ofstream(aPath, std::ios::binary) << aText;
}

class ConfigurationTest : public ::testing::Test {
protected:
  // Each call overwrites the one data file of the fixture, so a test can open many texts in turn.
  // As the file exists by then, a template in the app folder is not used.
  TTestConfiguration Open(const std::string& aText) {
    WriteFile(fDir.Path() / "data" / "quillet.ini", aText);
    return TTestConfiguration(fDir.Path() / "data", fDir.Path() / "app");
  }

  // Starts without "data" and "app" folders; tests rely on that to show what happens when nothing
  // is there yet.
  TempDir fDir;
};

TEST_F(ConfigurationTest, MissingFileGivesDefaults) {
  const TTestConfiguration config(fDir.Path() / "data", fDir.Path() / "app");
  EXPECT_EQ(config.FileName(), (fDir.Path() / "data" / "quillet.ini").string());
  // Falling back to the defaults must not write a file.
  EXPECT_FALSE(fs::exists(config.FileName()));
  const auto& common = config.Common();
  EXPECT_EQ(common.Port(), 8082);
  EXPECT_EQ(common.Servername(), quillet::platform::ComputerName());
  EXPECT_FALSE(common.EnvironmentListing());
  EXPECT_EQ(common.EnvironmentCount(), 0);
  EXPECT_EQ(common.MaxRequestHeaderBytes(), 16384);
  EXPECT_EQ(common.MaxRequestBodyBytes(), 1048576);
  EXPECT_EQ(common.RequestReadTimeout(), 30);
  EXPECT_EQ(common.MaxConnections(), 1000);
  EXPECT_EQ(common.MaxConnectionsPerAddress(), 100);
  EXPECT_EQ(common.NAVConnectTimeout(), 10);
  EXPECT_EQ(common.NAVTimeout(), 120);
  EXPECT_EQ(common.SpeechVoice(), "de");
  EXPECT_EQ(common.SpeechCacheEntries(), 200);
  EXPECT_EQ(common.SpeechMaxCharacters(), 500);
  EXPECT_EQ(common.GeneratedFileLifetime(), 1440);
  EXPECT_EQ(common.AdminAddresses(), "127.0.0.1, ::1");

  const auto& env = config.Environment();
  EXPECT_FALSE(env.GetExists(1));
  // For a missing section the text getters checked here give an empty string, while the switches
  // give their own defaults, some on and some off.
  EXPECT_EQ(env.GetCode(1), "");
  EXPECT_FALSE(env.GetLogoActive(1));
  EXPECT_TRUE(env.GetAudioOnReady(1));
  EXPECT_TRUE(env.GetAudioOnSpeech(1));
  EXPECT_TRUE(env.GetHandleInputTypes(1));
  EXPECT_FALSE(env.GetLogHTMLToFile(1));
  EXPECT_EQ(env.GetFormMethod(1), "");
  EXPECT_TRUE(env.GetReplayProtection(1));
}

TEST_F(ConfigurationTest, ReadsCommonValues) {
  // Section and key names are matched without regard to case, blanks around a value are dropped,
  // and numbers may be hexadecimal: 0x1F90 is 8080.
  const auto config = Open("[common]\nPORT=0x1F90\nServername = lager-srv \nEnvironmentListing=1\n"
                           "EnvironmentCount=3\nNAVTimeout=60\nSpeechVoice=de+f2\n");
  EXPECT_EQ(config.Common().Port(), 8080);
  EXPECT_EQ(config.Common().Servername(), "lager-srv");
  EXPECT_TRUE(config.Common().EnvironmentListing());
  EXPECT_EQ(config.Common().EnvironmentCount(), 3);
  EXPECT_EQ(config.Common().NAVTimeout(), 60);
  EXPECT_EQ(config.Common().SpeechVoice(), "de+f2");
}

TEST_F(ConfigurationTest, ValuesOfTheWrongTypeGiveTheDefault) {
  // A switch is read as a number, so "true" and "no" count as unreadable. Each gives the default,
  // even where the word says the opposite: LogHTMLToFile=true stays off and AudioOnReady=no stays
  // on. The second environment shows that 1 and 0 do override both.
  const auto config = Open("[Common]\nPort=eighty\nEnvironmentListing=true\n"
                           "[Environment1]\nLogHTMLToFile=true\nAudioOnReady=no\n"
                           "[Environment2]\nLogHTMLToFile=1\nAudioOnReady=0\n");
  EXPECT_EQ(config.Common().Port(), 8082);
  EXPECT_FALSE(config.Common().EnvironmentListing());
  EXPECT_FALSE(config.Environment().GetLogHTMLToFile(1));
  EXPECT_TRUE(config.Environment().GetAudioOnReady(1));
  EXPECT_TRUE(config.Environment().GetLogHTMLToFile(2));
  EXPECT_FALSE(config.Environment().GetAudioOnReady(2));
}

// Values no part of the server could use give the default; the edge beside each stays.
TEST_F(ConfigurationTest, UnusableValuesGiveTheDefault) {
  using TCommon = quillet::config::webserver::TCommon;
  struct TCase {
    const char* Key;
    const char* Value;
    // Pointer to the getter under test, which lets one table cover settings that differ only in
    // name, limit and default.
    int (TCommon::*Read)() const;
    int Expected;
  };
  // The lowest usable value differs by key: 0 is kept for SpeechCacheEntries and
  // HealthMinFreeTempPercent, but replaced by the default for the sizes, timeouts and connection
  // limits. A percentage also has an upper limit, so 101 gives 5.
  const TCase cases[] = {
      {"MaxRequestHeaderBytes", "0", &TCommon::MaxRequestHeaderBytes, 16384},
      {"MaxRequestHeaderBytes", "1", &TCommon::MaxRequestHeaderBytes, 1},
      {"MaxRequestBodyBytes", "-5", &TCommon::MaxRequestBodyBytes, 1048576},
      {"RequestReadTimeout", "0", &TCommon::RequestReadTimeout, 30},
      {"MaxConnections", "-1", &TCommon::MaxConnections, 1000},
      {"MaxConnectionsPerAddress", "0", &TCommon::MaxConnectionsPerAddress, 100},
      {"NAVConnectTimeout", "0", &TCommon::NAVConnectTimeout, 10},
      {"NAVConnectTimeout", "1", &TCommon::NAVConnectTimeout, 1},
      {"NAVTimeout", "0", &TCommon::NAVTimeout, 120},
      {"NAVTimeout", "-3", &TCommon::NAVTimeout, 120},
      {"SpeechCacheEntries", "-1", &TCommon::SpeechCacheEntries, 200},
      {"SpeechCacheEntries", "0", &TCommon::SpeechCacheEntries, 0},
      {"SpeechMaxCharacters", "0", &TCommon::SpeechMaxCharacters, 500},
      {"GeneratedFileLifetime", "0", &TCommon::GeneratedFileLifetime, 1440},
      {"HealthMinFreeTempPercent", "101", &TCommon::HealthMinFreeTempPercent, 5},
      {"HealthMinFreeTempPercent", "0", &TCommon::HealthMinFreeTempPercent, 0},
  };
  for (const TCase& c : cases) {
    // The file holds just this one key, so no earlier case can influence the result.
    const auto config = Open(std::string("[Common]\n") + c.Key + "=" + c.Value + "\n");
    // The inner parentheses are required, because a call binds tighter than the .* operator.
    EXPECT_EQ((config.Common().*c.Read)(), c.Expected) << c.Key << "=" << c.Value;
  }
  // A key that is present but empty counts as not set. The temporary configuration lives until the
  // end of the statement, long enough for the getter.
  EXPECT_EQ(Open("[Common]\nSpeechVoice=\n").Common().SpeechVoice(), "de");
}

// The byte count beyond 32 bits is read as every integer of the file: decimal or hexadecimal.
TEST_F(ConfigurationTest, FreeTempBytesAreDecimalOrHexadecimal) {
  // 5000000000 exceeds 32 bits and would come out as 705032704 if it were cut to them; 0X12A05F200
  // is the same number. Text that is not wholly a number is rejected, not read up to the first bad
  // character: "1e9" gives the default of 104857600, not 1. Zero is a valid value.
  const struct {
    const char* Value;
    std::uint64_t Expected;
  } cases[] = {
      {"5000000000", 5000000000u},  {"0x40000000", 0x40000000u},
      {"0X12A05F200", 5000000000u}, {"0", 0},
      {"-1", 104857600u},           {"0x", 104857600u},
      {"1e9", 104857600u},          {"", 104857600u},
  };
  for (const auto& c : cases) {
    const auto config = Open(std::string("[Common]\nHealthMinFreeTempBytes=") + c.Value + "\n");
    EXPECT_EQ(config.Common().HealthMinFreeTempBytes(), c.Expected) << c.Value;
  }
}

TEST_F(ConfigurationTest, EnvironmentSectionsByNumber) {
  // AudioOnReady and LogHTMLToFile are left out of the first section on purpose of the checks
  // below: they must show their defaults beside keys that are set. The second section has a
  // heading and nothing else.
  const auto config = Open("[Common]\nEnvironmentCount=2\n"
                           "[Environment1]\nCode=LAGER\nNAVWebserviceURI=http://nav:7047/\n"
                           "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n"
                           "Indicator=TEST\nLogoActive=1\nLogoName=firma.png\nLogoLocation=Top\n"
                           "LogoSites=Login,Apps\nCSSFilename=lager.css\nAudioOnSpeech=0\n"
                           "HandleInputTypes=0\nLoginType=UserPasswordSeparated\nFormMethod=Post\n"
                           "ReplayProtection=0\n"
                           "[Environment2]\n"
                           "[Environment3]\nCode=THIRD\n");
  const auto& env = config.Environment();
  EXPECT_TRUE(env.GetExists(1));
  EXPECT_EQ(env.GetCode(1), "LAGER");
  EXPECT_EQ(env.GetNAVWebserviceURI(1), "http://nav:7047/");
  EXPECT_EQ(env.GetNAVWebserviceName(1), "Handheld");
  EXPECT_EQ(env.GetNAVDefaultCompanyName(1), "CRONUS");
  EXPECT_EQ(env.GetIndicator(1), "TEST");
  EXPECT_TRUE(env.GetLogoActive(1));
  EXPECT_EQ(env.GetLogoName(1), "firma.png");
  EXPECT_EQ(env.GetLogoLocation(1), "Top");
  // The list comes back as one text with its comma; splitting it is not the configuration's task.
  EXPECT_EQ(env.GetLogoSites(1), "Login,Apps");
  EXPECT_EQ(env.GetCSSFilename(1), "lager.css");
  EXPECT_TRUE(env.GetAudioOnReady(1));
  EXPECT_FALSE(env.GetAudioOnSpeech(1));
  EXPECT_FALSE(env.GetHandleInputTypes(1));
  EXPECT_EQ(env.GetLoginType(1), "UserPasswordSeparated");
  EXPECT_FALSE(env.GetLogHTMLToFile(1));
  EXPECT_EQ(env.GetFormMethod(1), "Post");
  EXPECT_FALSE(env.GetReplayProtection(1));

  // A section without keys does not exist; with a count of 2 the third is never looked at.
  EXPECT_FALSE(env.GetExists(2));
  std::vector<std::string> seen;
  // Sections are numbered from 1, so the count itself is the last index.
  for (int i = 1; i <= config.Common().EnvironmentCount(); ++i) {
    if (env.GetExists(i)) {
      seen.push_back(env.GetCode(i));
    }
  }
  EXPECT_EQ(seen, std::vector<std::string>{"LAGER"});
}

TEST_F(ConfigurationTest, TemplateBesideTheExecutableIsCopiedOnce) {
  WriteFile(fDir.Path() / "app" / "quillet.ini", "[Common]\nPort=9000\n");
  {
    // The "deep" folder and its parent do not exist yet, so this also shows that the copy creates
    // them.
    const TTestConfiguration config(fDir.Path() / "data" / "deep", fDir.Path() / "app");
    EXPECT_EQ(config.Common().Port(), 9000);
    EXPECT_TRUE(config.Copied());
    EXPECT_EQ(config.TemplateFileName(), (fDir.Path() / "app" / "quillet.ini").string());
  }
  EXPECT_TRUE(fs::exists(fDir.Path() / "data" / "deep" / "quillet.ini"));

  // The copy may hold the password key: not readable by other users, whatever the template's
  // mode and the umask.
  struct stat info {};
  ASSERT_EQ(::stat((fDir.Path() / "data" / "deep" / "quillet.ini").c_str(), &info), 0);
  // The mask drops the file type bits. What remains is read and write for the owner, read for the
  // group and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // The template now differs from the copy, so the port tells which file was read: 9000 means that
  // an existing data file wins over a newer template.
  WriteFile(fDir.Path() / "app" / "quillet.ini", "[Common]\nPort=9001\n");
  const TTestConfiguration config(fDir.Path() / "data" / "deep", fDir.Path() / "app");
  EXPECT_EQ(config.Common().Port(), 9000);
  EXPECT_TRUE(config.Found());
  EXPECT_FALSE(config.Copied());
}

TEST_F(ConfigurationTest, AFileThatMustExistIsNeitherReplacedByTheTemplateNorByDefaults) {
  WriteFile(fDir.Path() / "app" / "quillet.ini", "[Common]\nPort=9000\n");
  // A usable template is present, yet the missing data file must throw, and the check after it
  // shows that nothing was copied before the exception.
  EXPECT_THROW(TTestConfiguration(fDir.Path() / "data", fDir.Path() / "app", true),
               quillet::config::TConfigurationMissing);
  EXPECT_FALSE(fs::exists(fDir.Path() / "data" / "quillet.ini"));

  // The same lack of a file without the flag is no error; it only shows in Found.
  const TTestConfiguration first(fDir.Path() / "none", fDir.Path() / "none");
  EXPECT_FALSE(first.Found());
  // Writes the data file that the next construction demands. Its port differs from the template's
  // 9000, so 9002 proves that the data file was read.
  EXPECT_EQ(Open("[Common]\nPort=9002\n").Common().Port(), 9002);
  EXPECT_EQ(TTestConfiguration(fDir.Path() / "data", fDir.Path() / "app", true).Common().Port(),
            9002);
}

TEST_F(ConfigurationTest, DataFolderThatCannotBeCreatedGivesDefaults) {
  WriteFile(fDir.Path() / "app" / "quillet.ini", "[Common]\nPort=9000\n");
  WriteFile(fDir.Path() / "blocked", "a file where a folder should be");
  // A folder cannot be created below a plain file, so the copy fails. The template is not read in
  // its place: the port is the built-in 8082, not 9000.
  const TTestConfiguration config(fDir.Path() / "blocked" / "data", fDir.Path() / "app");
  EXPECT_EQ(config.Common().Port(), 8082);
  EXPECT_FALSE(config.Found());
  EXPECT_FALSE(config.Copied());
  EXPECT_NE(config.CopyError(), "") << "the start names why the template was not copied";

  // Having no template to copy is a normal state, so the error text stays empty, unlike after a
  // failed copy.
  const TTestConfiguration withoutTemplate(fDir.Path() / "data", fDir.Path() / "none");
  EXPECT_FALSE(withoutTemplate.Copied());
  EXPECT_EQ(withoutTemplate.CopyError(), "");
}

TEST_F(ConfigurationTest, DefaultLocationIsTheDataFolderWithTheExecutablesName) {
  // Has to come before the configuration, whose default constructor takes the data folder from
  // this variable.
  const TScopedEnv appdata("QUILLET_COMMON_APPDATA", fDir.Path().c_str());
  const quillet::config::webserver::TConfiguration config;
  // The file is named after the running program, here the test binary, so renaming that binary
  // changes the expected name.
  EXPECT_EQ(config.FileName(),
            (fDir.Path() / "Fennick" / "QUILLET" / "test_unit_config.ini").string());
  EXPECT_TRUE(fs::is_directory(fDir.Path() / "Fennick" / "QUILLET"));
  EXPECT_EQ(config.Common().Port(), 8082);
}

} // namespace
