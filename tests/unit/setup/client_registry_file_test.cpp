#include "setup/client_registry_file.h"
#include "setup/client_simulation_file.h"
#include "setup/template_file.h"

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quillet::setup {
namespace {

using test::ReadFile;
using test::TempDir;

// Binary mode keeps the platform from translating line ends, so a template holds exactly the bytes
// a test spells out.
void WriteBytes(const std::filesystem::path& aFile, const std::string& aBytes) {
  std::ofstream out(aFile, std::ios::binary | std::ios::trunc);
  out.write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
}

// The real templates are read from the source tree, so editing them can break the tests that use
// this path.
const std::filesystem::path kShippedResources =
    std::filesystem::path(QUILLET_SOURCE_DIR) / "resources";

// A byte order mark decides the encoding and is dropped from the result. Without one, valid UTF-8
// is kept and anything else is read as Windows-1252: a lone FC cannot be UTF-8, so it becomes C3
// BC, and 80 becomes the euro sign E2 82 AC.
TEST(TemplateFileTest, DecodesByByteOrderMarkElseUtf8ElseWindows1252) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Expected;
  };
  // The UTF-16 strings carry an explicit length because their zero bytes would otherwise end them
  // early. The pair D83D DE00 must join into the single code point U+1F600. An e after a hex
  // escape is written \x65, since a plain e would be read as one more hex digit.
  const Case cases[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC",
       "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"},
      {"UTF-16 LE with mark", std::string("\xFF\xFEG\0r\0\xFC\0\xAC\x20", 10),
       "Gr\xC3\xBC\xE2\x82\xAC"},
      {"UTF-16 BE with mark", std::string("\xFE\xFF\0G\0r\0\xFC\x20\xAC", 10),
       "Gr\xC3\xBC\xE2\x82\xAC"},
      {"UTF-16 LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"UTF-8 without mark", "Gr\xC3\xBC\xC3\x9F\x65", "Gr\xC3\xBC\xC3\x9F\x65"},
      {"Windows-1252 without mark", "Gr\xFC\xDF\x65 \x80", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeTemplateBytes(c.Bytes), c.Expected) << c.Name;
  }
}

// CRLF, a lone LF and a lone CR each count as one line end, so "a\r\rb" gets an empty line in the
// middle. A missing last line end is added, but empty text stays empty.
TEST(TemplateFileTest, NormalizesEveryLineEndToCRLFIncludingTheLast) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\n", "a\r\n"},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"\n", "\r\n"},
      {"a\r\rb", "a\r\n\r\nb\r\n"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(NormalizeLineEndsCRLF(input), expected) << "input: " << input;
  }
}

TEST(TemplateFileTest, MissingAndInvalidTemplatesRaise) {
  TempDir dir;
  EXPECT_THROW(ReadTemplateFile(dir.Path() / "missing.reg"), TTemplateError);
  EXPECT_THROW(RenderTemplate("{{#Favorites}}open", {}, RegistryStringEscape, "broken"),
               TTemplateError);
}

// The sign, C2 AE in UTF-8, is removed at the start, in the middle and at the end, and the blanks
// between the words stay. No t.reg is written here, so neither the constructor nor the getters may
// depend on the template being there.
TEST(ClientRegistryFileTest, CompanyEntryLosesEveryRegisteredSign) {
  TempDir dir;
  TClientRegistryFile file("\xC2\xAE"
                           "Fennick\xC2\xAE Systeme GmbH\xC2\xAE",
                           "https://www.example.com/", dir.Path() / "t.reg");
  // Stops the test on a wrong count, because indexing an empty list below would be undefined.
  ASSERT_EQ(file.Favorites().size(), 1u);
  EXPECT_EQ(file.Favorites()[0].Name, "Fennick Systeme GmbH");
  EXPECT_EQ(file.Favorites()[0].Link, "https://www.example.com/");
  EXPECT_EQ(file.StartPage(), "");
}

// The company given to the constructor is the first favorite, and added ones follow in call order.
// Render keeps the LF of the template; CRLF comes in only on saving.
TEST(ClientRegistryFileTest, TemplateSeesStartPageAndOneItemPerFavoriteInOrder) {
  TempDir dir;
  WriteBytes(dir.Path() / "t.reg",
             "S={{StartPage}}\n{{#Favorites}}[{{Name}}|{{Link}}]\n{{/Favorites}}");
  TClientRegistryFile file("Fennick", "https://fennick.example/", dir.Path() / "t.reg");
  file.SetStartPage("http://srv:8082/LAGER/");
  file.AddFavorite("LAGER", "http://srv:8082/LAGER/");
  file.AddFavorite("Setup", "http://srv:8082/setup/");
  EXPECT_EQ(file.Render(), "S=http://srv:8082/LAGER/\n"
                           "[Fennick|https://fennick.example/]\n"
                           "[LAGER|http://srv:8082/LAGER/]\n"
                           "[Setup|http://srv:8082/setup/]\n");
}

// In a registry string the quote and the backslash get a backslash in front and a line break
// becomes a blank. The & must pass unchanged, or the link would no longer work.
TEST(ClientRegistryFileTest, ValuesAreEscapedForRegistryStringsNotForHtml) {
  TempDir dir;
  WriteBytes(dir.Path() / "t.reg", "{{#Favorites}}\"{{Name}}\"=\"{{Link}}\"\n{{/Favorites}}");
  TClientRegistryFile file("M\xC3\xBCller & S\xC3\xB6hne", "http://a/?x=1&y=2",
                           dir.Path() / "t.reg");
  file.AddFavorite("Quote \" and \\ back\nslash", "http://b/");
  EXPECT_EQ(file.Render(), "\"M\xC3\xBCller & S\xC3\xB6hne\"=\"http://a/?x=1&y=2\"\n"
                           "\"Quote \\\" and \\\\ back slash\"=\"http://b/\"\n");
}

TEST(ClientRegistryFileTest, SavedFileIsWindows1252WithCRLFAndNoByteOrderMark) {
  TempDir dir;
  // A UTF-8 template with a mark and LF line ends.
  WriteBytes(dir.Path() / "t.reg", "\xEF\xBB\xBFREGEDIT4\n\n\"StartPage\"=\"{{StartPage}}\"\n"
                                   "{{#Favorites}}\"{{Name}}\"=\"{{Link}}\"\n{{/Favorites}}");
  TClientRegistryFile file("B\xC3\xA4r \xE2\x82\xAC \xC5\x81\xC3\xB3"
                           "d\xC5\xBA",
                           "http://w/", dir.Path() / "t.reg");
  file.SetStartPage("http://s/L\xC3\xBC/");
  const auto target = dir.Path() / "out.reg";
  WriteBytes(target, std::string(5000, 'x')); // an existing file is replaced
  file.SaveToFile(target);
  EXPECT_EQ(ReadFile(target), "REGEDIT4\r\n\r\n\"StartPage\"=\"http://s/L\xFC/\"\r\n"
                              "\"B\xE4r \x80 ?\xF3"
                              "d?\"=\"http://w/\"\r\n");
}

TEST(ClientRegistryFileTest, SavingRaisesForMissingTemplateOrUnwritableTarget) {
  TempDir dir;
  TClientRegistryFile missing("F", "http://w/", dir.Path() / "none.reg");
  EXPECT_THROW(missing.SaveToFile(dir.Path() / "out.reg"), TTemplateError);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out.reg"));

  WriteBytes(dir.Path() / "t.reg", "x");
  TClientRegistryFile file("F", "http://w/", dir.Path() / "t.reg");
  EXPECT_THROW(file.SaveToFile(dir.Path() / "no-such-folder" / "out.reg"), std::runtime_error);
}

TEST(ClientRegistryFileTest, ShippedTemplateSetsStartPageAndFavorites) {
  TempDir dir;
  TClientRegistryFile file("Fennick", "https://fennick.example/",
                           kShippedResources / kStartupTemplateName);
  file.SetStartPage("http://srv:8082/LAGER/");
  file.AddFavorite("LAGER", "http://srv:8082/LAGER/");
  file.AddFavorite("Setup", "http://srv:8082/setup/");
  file.SaveToFile(dir.Path() / "out.reg");
  const std::string bytes = ReadFile(dir.Path() / "out.reg");
  EXPECT_EQ(bytes.rfind("REGEDIT4\r\n", 0), 0u);
  EXPECT_NE(bytes.find("\"StartPage\"=\"http://srv:8082/LAGER/\"\r\n"), std::string::npos);
  const auto company = bytes.find("\"Fennick\"=\"https://fennick.example/\"\r\n");
  const auto lager = bytes.find("\"LAGER\"=\"http://srv:8082/LAGER/\"\r\n");
  const auto setup = bytes.find("\"Setup\"=\"http://srv:8082/setup/\"\r\n");
  ASSERT_NE(company, std::string::npos);
  ASSERT_NE(lager, std::string::npos);
  ASSERT_NE(setup, std::string::npos);
  EXPECT_LT(company, lager);
  EXPECT_LT(lager, setup);
  EXPECT_EQ(bytes.find("{{"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

// The value lands in an HTML attribute, so its quote and angle brackets become entities. The
// second start page therefore stays inside src instead of closing it and opening a script element.
TEST(ClientSimulationFileTest, RendersStartPageEscapedForHtml) {
  TempDir dir;
  WriteBytes(dir.Path() / "sim.html", "<iframe src=\"{{StartPage}}\"></iframe>\n");
  TClientSimulationFile file(dir.Path() / "sim.html");
  file.SetStartPage("/");
  EXPECT_EQ(file.Render(), "<iframe src=\"/\"></iframe>\n");
  file.SetStartPage("/\"><script>");
  EXPECT_EQ(file.Render(), "<iframe src=\"/&quot;&gt;&lt;script&gt;\"></iframe>\n");
}

// The frame tag is compared as one string, so even a changed attribute order in the template fails
// here.
TEST(ClientSimulationFileTest, ShippedSimulatorHasFrameTerminalClassesAndScanField) {
  TClientSimulationFile file(kShippedResources / kSimulatorTemplateName);
  file.SetStartPage("/");
  const std::string page = file.Render();
  EXPECT_NE(page.find("<iframe id=\"screen\" name=\"screen\" title=\"Terminal\" src=\"/\">"),
            std::string::npos);
  EXPECT_NE(page.find("Windows CE Handheld"), std::string::npos);
  EXPECT_NE(page.find("Android Smartphone"), std::string::npos);
  EXPECT_NE(page.find("Android Tablet"), std::string::npos);
  EXPECT_NE(page.find("id=\"barcode\""), std::string::npos);
  EXPECT_EQ(page.find("{{"), std::string::npos);
}

} // namespace
} // namespace quillet::setup
