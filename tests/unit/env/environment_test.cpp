/*
 * Checks how configuration texts become environments and how an environment shapes its pages. The
 * registry tests fill a TEnvironments either through Add, with the stub environments, or through
 * Load, from an ini file written to a temporary folder, and then look at Find, Entries and the
 * order of the Save calls. The stubs can write their calls to a vector that the test owns, which
 * is how the order becomes visible. The template tests share a fixture with an environment and a
 * request; they change single fields and build a new template after the change.
 */
#include "env/environment.h"
#include "env/environments.h"

#include "config/webserver_configuration.h"
#include "http/response.h"
#include "render/template_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillet::env {
namespace {

// Texts are compared byte for byte, so the length counts too: the ü of "Lager-Süd" takes two bytes
// in UTF-8 and becomes the single byte u, which makes 10 bytes into 9.
TEST(FoldKey, FoldsAsciiAndLatin1LettersOnly) {
  struct Case {
    std::string In;
    std::string Out;
  };
  // Two cases hold a broken UTF-8 sequence. In "A\xC3" the lead byte has no second byte behind it
  // and stays, while the A in front is still folded. In "\xC4X" the X is no continuation byte, so
  // \xC4 stays alone and X becomes x.
  const std::vector<Case> cases = {
      {"LAGER", "lager"},
      {"Lager-Süd", "lager-sud"},
      {"ÀÁÂÃÄÅàáâãäå", "aaaaaaaaaaaa"},
      {"ÇçÈÉÊËèéêëÌÍÎÏìíîï", "cceeeeeeeeiiiiiiii"},
      {"ÐðÑñÒÓÔÕÖØòóôõöø", "ddnnoooooooooooo"},
      {"ÙÚÛÜùúûüÝýÿ", "uuuuuuuuyyy"},
      // Left as they are: digits, punctuation, Æ, æ, ß, Þ, þ, ×, ÷, characters beyond U+00FF.
      {"Lager_2.0", "lager_2.0"},
      {"ÆæßÞþ×÷", "ÆæßÞþ×÷"},
      {"ŁĄ€", "ŁĄ€"},
      // Bytes that are not UTF-8 pass unchanged.
      {std::string("A\xC3", 2), std::string("a\xC3", 2)},
      {std::string("\xC4X", 2), std::string("\xC4x", 2)},
      {"", ""},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a wrong case, and the streamed input tells which one it
    // was.
    EXPECT_EQ(FoldKey(c.In), c.Out) << c.In;
  }
}

// A text has to match exactly. One that differs, even in case alone, raises no error but gives the
// fallback: ellTop, elsLogin, eltUserPassword or efmPost.
TEST(Enumerations, ConfigurationTextsAreCaseSensitiveWithFallbacks) {
  EXPECT_EQ(LogoLocationFromText("Top"), ellTop);
  EXPECT_EQ(LogoLocationFromText("Background"), ellBackground);
  EXPECT_EQ(LogoLocationFromText("background"), ellTop);
  EXPECT_EQ(LogoLocationFromText(""), ellTop);

  // "app" in small letters gives elsLogin, not elsApp. The same fallback shows up again in the
  // site lists below.
  EXPECT_EQ(LogoSiteFromText("Login"), elsLogin);
  EXPECT_EQ(LogoSiteFromText("Apps"), elsApps);
  EXPECT_EQ(LogoSiteFromText("App"), elsApp);
  EXPECT_EQ(LogoSiteFromText("app"), elsLogin);

  EXPECT_EQ(LoginTypeFromText("UserPassword"), eltUserPassword);
  EXPECT_EQ(LoginTypeFromText("UserPasswordSeparated"), eltUserPasswordSeparated);
  EXPECT_EQ(LoginTypeFromText("userpasswordseparated"), eltUserPassword);
  EXPECT_EQ(LoginTypeFromText(""), eltUserPassword);

  // Since efmPost is the fallback, "post" would give it either way. The line with "get" is the one
  // that shows that case matters: it gives efmPost instead of efmGet.
  EXPECT_EQ(FormMethodFromText("Get"), efmGet);
  EXPECT_EQ(FormMethodFromText("Post"), efmPost);
  EXPECT_EQ(FormMethodFromText("get"), efmPost);
  EXPECT_EQ(FormMethodFromText("post"), efmPost);
  EXPECT_EQ(FormMethodFromText(""), efmPost);
}

// An entry that names no site is not dropped but counts as elsLogin, so "Apps, Foo" gives elsApps
// and elsLogin. Blanks separate entries just as commas do, as "App Apps" shows. A text that is
// empty or blank has no entries at all and gives no site.
TEST(LogoSites, CommaTextEntriesMapToSites) {
  struct Case {
    std::string Text;
    TEnvironmentLogoSites Sites;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"Login,App", {elsLogin, elsApp}},
      {"Apps, Foo", {elsApps, elsLogin}},
      {"Apps", {elsApps}},
      {"App Apps", {elsApp, elsApps}},
      {"\"App\",\"Apps\"", {elsApp, elsApps}},
      {"App,", {elsApp, elsLogin}}, // a final comma adds an empty entry, which gives elsLogin
      {"  ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogoSitesFromText(c.Text), c.Sites) << c.Text;
  }
}

// Blanks around a comma are dropped, but an empty entry between two commas is kept. Inside quotes
// a blank belongs to the entry and a doubled quote stands for one, so the text "a b","c""d" gives
// a b and c"d.
TEST(LogoSites, SplitCommaTextHandlesQuotesAndEmptyEntries) {
  EXPECT_EQ(SplitCommaText("a, b ,c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitCommaText("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitCommaText("\"a b\",\"c\"\"d\""), (std::vector<std::string>{"a b", "c\"d"}));
  // No entries, not one empty entry. For the logo sites the difference matters, because one empty
  // entry would mean elsLogin.
  EXPECT_EQ(SplitCommaText(""), std::vector<std::string>{});
}

// Stands in for a configured environment. With a log it appends texts such as "save b" when Load
// or Save is called; without one the calls leave no trace, so tests that just need an object can
// use the defaults.
class TTestEnvironment : public TEnvironment {
public:
  explicit TTestEnvironment(std::vector<std::string>* aLog = nullptr, std::string aName = {})
      : fLog(aLog), fName(std::move(aName)) {}
  void Load() override { Record("load"); }
  void Save() override { Record("save"); }
  void ExecuteRequest(TEnvironmentRequest, http::TResponse&) override {}

private:
  void Record(const std::string& aWhat) {
    if (fLog != nullptr) {
      fLog->push_back(aWhat + " " + fName);
    }
  }
  // Borrowed, may be null. The vector has to live as long as Load or Save can be called.
  std::vector<std::string>* fLog;
  std::string fName;
};

// Comes from TInternalEnvironment so that IsInternal gives true, where TTestEnvironment gives
// false.
class TTestInternal : public TInternalEnvironment {
public:
  void ExecuteRequest(TEnvironmentRequest, http::TResponse&) override {}
};

// Add does not fold, so whoever registers an environment has to pass the key folded already. Find
// folds what it is asked for: "Lager-Süd" and "LAGER-SUD" both become "lager-sud" and lead to the
// same object.
TEST(Registry, FindFoldsTheKeyAddTakesItAsGiven) {
  TEnvironments registry;
  registry.Add("lager-sud", std::make_unique<TTestEnvironment>());
  registry.Add("r", std::make_unique<TTestInternal>());
  auto* lager = registry.Find("Lager-Süd");
  // ASSERT ends the test here, because the pointer is dereferenced further down.
  ASSERT_NE(lager, nullptr);
  EXPECT_EQ(registry.Find("LAGER-SUD"), lager);
  EXPECT_NE(registry.Find("R"), nullptr);
  // Keys are compared as a whole, so the beginning of "lager-sud" finds nothing.
  EXPECT_EQ(registry.Find("lager"), nullptr);
  EXPECT_EQ(registry.Find(""), nullptr);

  // A key given with capitals is stored as given and so cannot be found (Find folds).
  registry.Add("Mixed", std::make_unique<TTestEnvironment>());
  EXPECT_EQ(registry.Find("Mixed"), nullptr);
  EXPECT_FALSE(lager->IsInternal());
  EXPECT_TRUE(registry.Find("r")->IsInternal());
}

TEST(Registry, DuplicateKeysAreRejected) {
  TEnvironments registry;
  registry.Add("setup", std::make_unique<TTestEnvironment>());
  // Caught by hand rather than with EXPECT_THROW, because the message is checked as well. FAIL is
  // reached when Add returns without throwing.
  try {
    registry.Add("setup", std::make_unique<TTestInternal>());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Duplicates not allowed");
  }
  // The refused environment leaves no entry behind, and the first one stays registered.
  EXPECT_EQ(registry.Entries().size(), 1u);
}

TEST(Registry, SaveVisitsEveryEnvironmentInRegistrationOrder) {
  // Declared before the registry and therefore destroyed after it, so the environments never hold
  // a pointer to a vector that is gone.
  std::vector<std::string> log;
  TEnvironments registry;
  // Registered as b, a, c, so that a registry sorted by key would give another order and fail the
  // test.
  registry.Add("b", std::make_unique<TTestEnvironment>(&log, "b"));
  registry.Add("a", std::make_unique<TTestEnvironment>(&log, "a"));
  registry.Add("c", std::make_unique<TTestEnvironment>(&log, "c"));
  registry.Save();
  EXPECT_EQ(log, (std::vector<std::string>{"save b", "save a", "save c"}));
  ASSERT_EQ(registry.Entries().size(), 3u);
  EXPECT_EQ(registry.Entries()[0].Key, "b");
  EXPECT_EQ(registry.Entries()[2].Key, "c");
}

// The configuration file of a test folder.
class TTestConfiguration : public config::webserver::TConfiguration {
public:
  // The tests write quillet.ini into aFolder before they construct this, so the file is there
  // whenever the base class reads it.
  explicit TTestConfiguration(const std::filesystem::path& aFolder)
      : TConfiguration(aFolder.string() + "/", aFolder.string() + "/app/", "quillet.ini") {}
};

// Gives a section with the four keys that Complete() asks for. Just the section name and the code
// vary, so when a section is missing from the result, its number or the count is the reason.
std::string Section(const std::string& aName, const std::string& aCode) {
  return "[" + aName + "]\nCode=" + aCode +
         "\nNAVWebserviceURI=http://127.0.0.1:1/\nNAVWebserviceName=Handheld\n"
         "NAVDefaultCompanyName=CRONUS AG\n";
}

// Sections are taken by number from 1 up to the count, whatever their place in the file. A gap is
// skipped and not filled from above: with a count of 2 and the sections 1 and 3, only "eins" is
// loaded. The key is the folded Code, so "Eins" is found as "eins".
TEST(Registry, LoadTakesTheNumberedSectionsUpToTheCountInOrder) {
  struct Case {
    std::string Count;
    std::string Sections;
    std::vector<std::string> Keys;
  };
  // The section name may be written in small letters, but "Environment02" does not pass for number
  // 2. A count of 0 or below loads nothing. In the last case the count is the largest signed
  // 32-bit number: the section with that number is still loaded, the next one up is not, and
  // number 10 comes before it although it stands last in the file.
  const std::vector<Case> cases = {
      {"2", Section("Environment1", "Eins") + Section("Environment3", "Drei"), {"eins"}},
      {"3", Section("Environment3", "Drei") + Section("Environment1", "Eins"), {"eins", "drei"}},
      {"2", Section("environment2", "Zwei") + Section("Environment02", "Null"), {"zwei"}},
      {"0", Section("Environment1", "Eins"), {}},
      {"-1", Section("Environment1", "Eins"), {}},
      // A huge count neither stalls the start nor wraps around to read a section twice.
      {"2147483647",
       Section("Environment1", "Eins") + Section("Environment2147483647", "Letzte") +
           Section("Environment2147483648", "Zuviel") + Section("Environment10", "Zehn"),
       {"eins", "zehn", "letzte"}},
  };
  for (const auto& c : cases) {
    test::TempDir folder;
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the configuration is made.
    std::ofstream(folder.Path() / "quillet.ini") << "[Common]\nEnvironmentCount=" << c.Count << "\n"
                                                 << c.Sections;
    const TTestConfiguration configuration(folder.Path());
    TEnvironments registry;
    // The factory ignores the settings, so the keys checked below are the work of Load.
    registry.Load(configuration, [](const TConfiguredEnvironmentSettings&) {
      return std::make_unique<TTestEnvironment>();
    });
    std::vector<std::string> keys;
    for (const auto& entry : registry.Entries()) {
      keys.push_back(entry.Key);
    }
    EXPECT_EQ(keys, c.Keys) << c.Count << "\n" << c.Sections;
  }
}

TEST(Environment, ResponseHelpers) {
  http::TResponse response;
  TEnvironment::Response404Site({}, response);
  EXPECT_EQ(response.ResponseNo, 404);
  EXPECT_EQ(response.ResponseText, "Document not found");
  EXPECT_TRUE(response.ContentText.empty());

  // A fresh response, so that nothing set by the 404 helper can pass for the work of this one.
  http::TResponse page;
  TEnvironment::ResponseNoCache(page);
  EXPECT_EQ(page.CacheControl, "no-cache");
  EXPECT_EQ(page.Pragma, "no-cache");
}

TEST(Environment, AssignSettingsCopiesTheBaseFields) {
  TConfiguredEnvironmentSettings settings;
  settings.Code = "Lager";
  settings.Indicator = "TEST";
  settings.LogoActive = true;
  settings.LogoName = "a.png";
  settings.LogoLocation = ellBackground;
  settings.LogoSites = {elsApps};
  settings.CSSFilename = "x.css";
  settings.AudioOnReady = false;
  settings.HandleInputTypes = false;
  settings.LoginType = eltUserPasswordSeparated;
  settings.LogHTMLToFile = true;
  settings.FormMethod = efmGet;
  TTestEnvironment environment;
  environment.AssignSettings(settings);
  EXPECT_EQ(environment.Code, "Lager");
  EXPECT_EQ(environment.Indicator, "TEST");
  EXPECT_TRUE(environment.Logo.Active);
  EXPECT_EQ(environment.Logo.Name, "a.png");
  EXPECT_EQ(environment.Logo.Location, ellBackground);
  EXPECT_EQ(environment.Logo.Sites, TEnvironmentLogoSites{elsApps});
  EXPECT_EQ(environment.CSSFilename, "x.css");
  EXPECT_FALSE(environment.AudioOnReady);
  // The settings above leave this one alone, so it shows the default. It also shows that the false
  // in AudioOnReady is not carried over to the other audio switch.
  EXPECT_TRUE(environment.AudioOnSpeech);
  EXPECT_FALSE(environment.HandleInputTypes);
  EXPECT_EQ(environment.LoginType, eltUserPasswordSeparated);
  EXPECT_TRUE(environment.LogHTMLToFile);
  EXPECT_EQ(environment.FormMethod, efmGet);
}

TEST(Environment, SettingsCompleteNeedsTheFourKeys) {
  TConfiguredEnvironmentSettings settings;
  settings.Code = "a";
  settings.NAVWebserviceURI = "http://127.0.0.1/";
  settings.NAVWebserviceName = "Handheld";
  EXPECT_FALSE(settings.Complete());
  settings.NAVDefaultCompanyName = "CRONUS AG";
  EXPECT_TRUE(settings.Complete());
  // An empty value counts as missing, so settings that were complete become incomplete again.
  settings.Code.clear();
  EXPECT_FALSE(settings.Complete());
}

// Each test gets a new fixture object, so what one test changes does not reach the next. The
// environment starts without indicator, logo and style sheet; a test adds what it needs.
class CreateTemplateTest : public ::testing::Test {
protected:
  CreateTemplateTest() {
    fEnvironment.Code = "Lager";
    fEnvironment.AudioOnReady = true;
    // Off while AudioOnReady is on, so that the two switches can be told apart.
    fEnvironment.AudioOnSpeech = false;
    fEnvironment.HandleInputTypes = true;
    fEnvironment.FormMethod = efmPost;
    fRequest.UserAgent.Device.Typ = http::TDeviceType::dtHandheld;
    fRequest.UserAgent.OS.Typ = http::TOSType::osWindowsCE;
  }
  TTestEnvironment fEnvironment;
  TEnvironmentRequest fRequest;
};

TEST_F(CreateTemplateTest, CopiesTheLook) {
  // The second argument lets the logo through and the third asks for the footer. With both off,
  // what remains comes from the environment and the request.
  auto builder = fEnvironment.CreateTemplate(fRequest, false, false);
  EXPECT_EQ(builder->BodyClass, "Lager");
  EXPECT_FALSE(builder->ShowFooter);
  EXPECT_EQ(builder->UserAgent, fRequest.UserAgent);
  EXPECT_TRUE(builder->AudioOnReady);
  // An environment that does not speak gives its pages no spoken prompt.
  EXPECT_EQ(fEnvironment.SpokenPrompt("Bitte scannen"), "");
  EXPECT_TRUE(builder->HandleInputTypes);
  EXPECT_EQ(builder->FormMethod, render::tbfmPost);
  // With no logo and no style sheet set, the names stay empty and do not turn into a bare
  // "/Lager/logo-" or "/Lager/css-".
  EXPECT_TRUE(builder->Logo.TopFilename.empty());
  EXPECT_TRUE(builder->CSSFilename.empty());
  EXPECT_TRUE(builder->Title.empty());

  fEnvironment.FormMethod = efmGet;
  EXPECT_EQ(fEnvironment.CreateTemplate(fRequest, false, true)->FormMethod, render::tbfmGet);
  EXPECT_TRUE(fEnvironment.CreateTemplate(fRequest, false, true)->ShowFooter);
}

TEST_F(CreateTemplateTest, IndicatorSwitchesTheFooterOn) {
  fEnvironment.Indicator = "TEST";
  // The caller asks for no footer, but a non-empty Indicator overrides that.
  auto builder = fEnvironment.CreateTemplate(fRequest, false, false);
  EXPECT_TRUE(builder->ShowFooter);
  EXPECT_EQ(builder->Indicator, "TEST");
}

// The paths are made of the Code as it is written, a prefix and the file name: "/Lager/" with
// "logo-" and "firma.png". The Code is not folded here; Find does that when it looks up a key.
TEST_F(CreateTemplateTest, LogoAndStyleSheetLeadBackIntoTheEnvironment) {
  fEnvironment.Logo.Active = true;
  fEnvironment.Logo.Name = "firma.png";
  fEnvironment.CSSFilename = "lager.css";

  auto top = fEnvironment.CreateTemplate(fRequest, true, false);
  EXPECT_EQ(top->Logo.TopFilename, "/Lager/logo-firma.png");
  EXPECT_TRUE(top->Logo.BackgroundFilename.empty());
  EXPECT_EQ(top->CSSFilename, "/Lager/css-lager.css");

  // The location decides which of the two names is filled; the other stays empty.
  fEnvironment.Logo.Location = ellBackground;
  auto background = fEnvironment.CreateTemplate(fRequest, true, false);
  EXPECT_TRUE(background->Logo.TopFilename.empty());
  EXPECT_EQ(background->Logo.BackgroundFilename, "/Lager/logo-firma.png");

  // Leaving out the logo does not touch the style sheet.
  auto hidden = fEnvironment.CreateTemplate(fRequest, false, false);
  EXPECT_TRUE(hidden->Logo.BackgroundFilename.empty());
  EXPECT_EQ(hidden->CSSFilename, "/Lager/css-lager.css");

  fEnvironment.Logo.Name.clear(); // active, but without a name: no logo
  EXPECT_TRUE(fEnvironment.CreateTemplate(fRequest, true, false)->Logo.BackgroundFilename.empty());
  // The name is put back first, so that in the last check the Active switch alone keeps the logo
  // away.
  fEnvironment.Logo.Name = "firma.png";
  fEnvironment.Logo.Active = false;
  EXPECT_TRUE(fEnvironment.CreateTemplate(fRequest, true, false)->Logo.BackgroundFilename.empty());
}

} // namespace
} // namespace quillet::env
