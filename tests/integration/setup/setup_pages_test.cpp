// The set-up pages of a running server: every document, the QR codes read back with zbar, the
// PDF sheets read back with poppler, and the terminal start-up file.

#include "nalo/project.h"
#include "text/encoding.h"

#include "support/child_process.h"
#include "support/http_client.h"
#include "support/network.h"
#include "support/quillet_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace quillet::test {
namespace {

// One server process serves all tests of SetupPagesTest. Pages are reduced to their table rows and
// compared with rows rebuilt by small helpers. For the codes, FindSheet takes the image and PDF
// links from a page, Fetch downloads the files, and zbarimg and poppler read them back, so that
// content is checked and not file bytes. What the server writes into its temporary folder can
// outlast a test, so later tests have to allow for files of earlier ones. SetupDownloadsTest
// starts a server of its own, because it needs its own Resources folder.
std::string Rows(const std::string& aPage) {
  std::string rows;
  // "." does not match a line break, so each match is one line. The indent and the line break
  // belong to the pattern, which makes the comparisons sensitive to both.
  const std::regex row("        <tr>.*</tr>\n");
  for (auto it = std::sregex_iterator(aPage.begin(), aPage.end(), row);
       it != std::sregex_iterator(); ++it) {
    rows += it->str();
  }
  return rows;
}

// aHTML goes in as it is: the caller passes markup that is already escaped.
std::string ValueRow(const std::string& aHTML) {
  return "        <tr><td class=\"label name\"></td><td class=\"label value\"><strong>" + aHTML +
         "</strong></td></tr>\n";
}

// One cell across both columns, without the <strong> of ValueRow; the text goes in unescaped here
// too.
std::string LineRow(const std::string& aHTML) {
  return "        <tr><td colspan=\"2\" class=\"label\">" + aHTML + "</td></tr>\n";
}

// The same bytes as LineRow("").
const std::string kEmptyRow = "        <tr><td colspan=\"2\" class=\"label\"></td></tr>\n";

std::string HeaderRow(const std::string& aCaption) {
  return "        <tr><td colspan=\"2\" class=\"section\">" + aCaption + "</td></tr>\n";
}

// Works on bytes, not characters: a space becomes "%20", "/" becomes "%2F", and a UTF-8 "ü"
// becomes "%C3%BC".
std::string UrlEncode(const std::string& aText) {
  std::string result;
  for (const char c : aText) {
    // A char may be negative for bytes from 0x80 on. std::isalnum is undefined for such values,
    // and "%02X" would print a sign-extended number.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_') {
      result += c;
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      result += escape;
    }
  }
  return result;
}

// Both links start with a slash; Fetch drops it, because the base address already ends with one.
struct TSheetLinks {
  std::string Image; // "/t/<32 hex>.jpg"
  std::string Sheet; // "/t/<32 hex>.pdf", empty when absent
};

// The image row and the print link that follow the form of a QR code page.
std::optional<TSheetLinks> FindSheet(const std::string& aPage) {
  std::smatch match;
  const std::regex image(
      R"re(        <tr><td colspan="2"><center><img src="(/t/[0-9A-F]{32}\.jpg)" /></center></td></tr>)re");
  if (!std::regex_search(aPage, match, image)) {
    // No image row means that the page shows no code, which several tests expect.
    return std::nullopt;
  }
  // The link is copied out before match is used for the second search, which overwrites it.
  TSheetLinks links{match[1].str(), {}};
  const std::regex sheet(
      R"re(        <tr><td colspan="2" class="label"><center><a href="(/t/[0-9A-F]{32}\.pdf)">)re"
      R"re(Drucken per PDF</a></center></td></tr>)re");
  // A missing print link is no failure here: Sheet stays empty, and the tests that need the PDF
  // check for that themselves.
  if (std::regex_search(aPage, match, sheet)) {
    links.Sheet = match[1].str();
  }
  return links;
}

// ReadSheet fills the members by position, so their order has to stay in step with its return
// statement.
struct TPdfInfo {
  std::string Title, Subject, Author, Creator, Text;
};

// poppler returns a byte array without a terminating null, so the string is built from the range.
std::string Utf8(const poppler::ustring& aText) {
  const auto bytes = aText.to_utf8();
  return {bytes.begin(), bytes.end()};
}

// Server and download folder are static and shared by the suite. A test must not rely on an empty
// temporary folder or leave the server stopped.
class SetupPagesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fDir = std::make_unique<TempDir>();
    QuilletOptions options;
    // Three sections, two usable environments. "Büro" is there for its umlaut, which takes a
    // different form in each place: UTF-8 in page text, "B%C3%BCro" in a link, "buro" as a key and
    // the single byte 0xFC in the startup file.
    options.Ini = "EnvironmentCount=3\n"
                  "[Environment1]\nCode=LAGER\nNAVWebserviceURI=http://127.0.0.1:1/nav/\n"
                  "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n"
                  // Incomplete: not an environment.
                  "[Environment2]\nCode=HALB\n"
                  "[Environment3]\nCode=B\xC3\xBCro\nNAVWebserviceURI=http://127.0.0.1:1/nav/\n"
                  "NAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n";
    fServer = std::make_unique<QuilletProcess>(options);
    ASSERT_TRUE(WaitForPort(fServer->Port())) << fServer->Stdout() << fServer->Stderr();
  }

  // Without the resets the static pointers would keep the server running until the test program
  // exits.
  static void TearDownTestSuite() {
    fServer.reset();
    fDir.reset();
  }

  static std::string Base() { return fServer->BaseURL(); }

  static HttpAnswer Get(const std::string& aPath, const std::vector<std::string>& aHeaders = {}) {
    return HttpGet(Base() + aPath, aHeaders);
  }

  static std::filesystem::path TempPath() { return fServer->TempPath(); }

  // Fetches a generated file through /t/ and keeps it for the decoders.
  static std::filesystem::path Fetch(const std::string& aPath) {
    // "/t/X.pdf" becomes "t/X.pdf", as Base() ends with a slash.
    const HttpAnswer answer = Get(aPath.substr(1));
    EXPECT_EQ(answer.Status, 200) << aPath;
    // Fetching the same link again overwrites the earlier copy.
    const auto file = fDir->Path() / std::filesystem::path(aPath).filename();
    std::ofstream out(file, std::ios::binary);
    out << answer.Body;
    // The stream closes when it goes out of scope here, so the caller finds the file complete.
    return file;
  }

  // Returns the bytes held by the code: "--raw" leaves out the symbol type, and binary mode keeps
  // zbarimg from converting the character set. The result can therefore be Latin-1 and not valid
  // UTF-8.
  static std::string DecodeQRCode(const std::string& aImagePath) {
    const auto file = Fetch(aImagePath);
    ChildProcess zbar("/usr/bin/zbarimg", {"--nodbus", "--raw", "-q", "-Sbinary", file.string()});
    EXPECT_EQ(zbar.Wait(), 0) << zbar.Stderr();
    std::string data = zbar.Stdout();
    if (!data.empty() && data.back() == '\n') { // zbarimg ends each symbol with a line break
      data.pop_back();
    }
    return data;
  }

  static TPdfInfo ReadSheet(const std::string& aSheetPath) {
    const auto file = Fetch(aSheetPath);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    // load_from_file returns null for a file it cannot read. ADD_FAILURE and an empty result stand
    // in for ASSERT, which works in functions returning void only.
    if (!document || document->pages() != 1) {
      ADD_FAILURE() << "no one-page PDF: " << aSheetPath;
      return {};
    }
    // The caller owns the page that create_page returns. Declared after the document, it is also
    // destroyed before it.
    std::unique_ptr<poppler::page> page(document->create_page(0));
    return {Utf8(document->get_title()), Utf8(document->get_subject()),
            Utf8(document->get_author()), Utf8(document->get_creator()), Utf8(page->text())};
  }

  // Checks the document properties first, then the visible text. The subject has to appear in the
  // page text as well, so a value that is only in the properties fails.
  static void ExpectSheet(const TPdfInfo& aInfo, const std::string& aTitle,
                          const std::string& aSubject) {
    EXPECT_EQ(aInfo.Title, aTitle);
    EXPECT_EQ(aInfo.Subject, aSubject);
    EXPECT_EQ(aInfo.Author, nalo::Project().Company().Name());
    EXPECT_EQ(aInfo.Creator, nalo::Project().Product().Name());
    const auto title = aInfo.Text.find(aTitle);
    const auto subject = aInfo.Text.find(aSubject);
    EXPECT_NE(title, std::string::npos) << aInfo.Text;
    EXPECT_NE(subject, std::string::npos) << aInfo.Text;
    EXPECT_LT(title, subject) << "the title stands above the code, the subject below it";
  }

  // Uri("LAGER") is the base address plus "LAGER/". Nothing is percent-encoded, so an umlaut stays
  // as UTF-8.
  static std::string Uri(const std::string& aName) { return Base() + aName + "/"; }

  // The fetched files for the decoders.
  static inline std::unique_ptr<TempDir> fDir;
  static inline std::unique_ptr<QuilletProcess> fServer;
};

TEST_F(SetupPagesTest, MenuLinksTheFourPagesAndOtherDocumentsAnswerNothing) {
  const HttpAnswer menu = Get("setup/");
  EXPECT_EQ(menu.Status, 200);
  EXPECT_NE(menu.Body.find("<title>Einrichtung</title>"), std::string::npos);
  EXPECT_NE(menu.Body.find("<form method=\"get\">"), std::string::npos);
  EXPECT_EQ(
      Rows(menu.Body),
      HeaderRow("Einrichtung") +
          ValueRow(
              "<a href=\"qrcode.html\">QR-Code anzeigen</a><br /><a "
              "href=\"startupdatei.html\">Startupdatei "
              "erzeugen</a><br /><a href=\"client-simulator.html\">Client Simulator</a><br /><a "
              "href=\"downloads.html\">Downloads</a>"));

  // A real page name in the wrong case, an unknown name, and a known name in a subfolder with
  // another extension: each answers 200 with an empty body, not 404.
  for (const char* document :
       {"setup/QRCODE.HTML", "setup/nothing.html", "setup/a/downloads.txt"}) {
    const HttpAnswer answer = Get(document);
    EXPECT_EQ(answer.Status, 200) << document;
    EXPECT_EQ(answer.Body, "") << document;
  }
}

// The NAV objects are no part of an installation: the page links those put into Resources/
// (as the resource environment serves them: a link in a file's place is not served) and says
// for the others where they come from, instead of links that answer 404.
TEST(SetupDownloadsTest, LinkTheInstalledObjectsNameTheOthersThenTheManual) {
  const TempDir install;
  // The server runs from this copy, so it uses the Resources folder next to it and not the one of
  // the build tree.
  std::filesystem::copy_file(std::filesystem::path(QUILLET_BIN_DIR) / "quillet",
                             install.Path() / "quillet");
  const auto resources = install.Path() / "Resources";
  std::filesystem::create_directories(resources);
  std::filesystem::copy_file(std::filesystem::path(QUILLET_BIN_DIR) / "Resources" /
                                 "QUILLET-Manual.html",
                             resources / "QUILLET-Manual.html");
  std::ofstream(resources / "QUILLET-2018.fob") << "NAV objects";
  // The link leads to a readable file, so only the fact that it is a link can make the page call
  // the 2009 objects not installed and the request below answer 404.
  std::filesystem::create_symlink(resources / "QUILLET-2018.fob", resources / "QUILLET-2009.fob");
  QuilletOptions options;
  options.Program = install.Path() / "quillet";
  QuilletProcess server(options);
  ASSERT_TRUE(WaitForPort(server.Port())) << server.Stdout() << server.Stderr();

  const HttpAnswer page = HttpGet(server.Url("setup/downloads.html"));
  std::string expected = HeaderRow("Downloads");
  // NAV version and the object file that serves it: up to 2013 the 2009 file, from 2013 R2 on the
  // 2018 file.
  const std::pair<const char*, const char*> rows[] = {
      {"2009", "2009"}, {"2009 SP1", "2009"}, {"2009 R2", "2009"},
      {"2013", "2009"}, {"2013 R2", "2018"},  {"2015", "2018"},
      {"2016", "2018"}, {"2017", "2018"},     {"2018", "2018"},
  };
  for (const auto& [version, file] : rows) {
    const std::string caption = std::string("Quillet Objekte f\xC3\xBCr Dynamics NAV ") + version;
    // Only the 2018 file is a regular file here. "2013 R2" therefore expects a link to
    // QUILLET-2018.fob, while "2013" expects plain text that names QUILLET-2009.fob.
    expected += std::string(file) == "2018"
                    ? ValueRow("<a href=\"/r/QUILLET-2018.fob\">" + caption + "</a>")
                    : ValueRow(caption +
                               " (nicht installiert: erh\xC3\xA4ltlich bei Ihrem NAV-Partner, als "
                               "QUILLET-2009.fob in den Ordner Resources/ legen)");
  }
  expected += kEmptyRow + ValueRow("<a href=\"/r/QUILLET-Manual.html\">Quillet Handbuch</a>");
  EXPECT_EQ(Rows(page.Body), expected);

  EXPECT_EQ(HttpGet(server.Url("r/QUILLET-2018.fob")).Body, "NAV objects");
  EXPECT_EQ(HttpGet(server.Url("r/QUILLET-2009.fob")).Status, 404);
  const HttpAnswer manual = HttpGet(server.Url("r/QUILLET-Manual.html"));
  EXPECT_EQ(manual.Status, 200);
  EXPECT_NE(manual.Body.find("Handbuch"), std::string::npos);
}

TEST_F(SetupPagesTest, QRCodeMenuOffersThreeCodes) {
  const HttpAnswer page = Get("setup/qrcode.html");
  EXPECT_EQ(
      Rows(page.Body),
      HeaderRow("QR-Code anzeigen") +
          LineRow("<a href=\"qrcode-zugangspunkt.html\">QR-Code f\xC3\xBCr Zugangspunkt</a>") +
          LineRow("<a href=\"qrcode-login.html\">QR-Code f\xC3\xBCr Anmeldung</a>") +
          LineRow("<a href=\"qrcode-text.html\">QR-Code f\xC3\xBCr individuellen Text</a>"));
}

TEST_F(SetupPagesTest, AccessPointListsConfiguredThenBuiltInEnvironmentsAndMakesTheSheet) {
  // The title as the PDF holds it, in UTF-8. The page heading below writes the same umlaut as
  // "&uuml;", hence the two spellings.
  const std::string title = "QR-Code f\xC3\xBCr Zugangspunkt";
  // Address and link target are passed separately because they differ for "Büro", whose umlaut is
  // percent-encoded in the target only.
  auto link = [](const std::string& aUri, const std::string& aHref) {
    return LineRow("<a href=\"?url=" + aHref + "\">" + aUri + "</a>");
  };
  // Configured environments come first, in the order of the ini file, then the built-in ones, with
  // an empty row after each group. The incomplete "HALB" must not appear.
  const std::string list =
      HeaderRow("QR-Code f&uuml;r Zugangspunkt") + link(Uri("LAGER"), Uri("LAGER")) +
      link(Uri("B\xC3\xBCro"), Base() + "B%C3%BCro/") + kEmptyRow + link(Uri("r"), Uri("r")) +
      link(Uri("t"), Uri("t")) + link(Uri("setup"), Uri("setup")) + link(Uri("info"), Uri("info")) +
      link(Uri("metrics"), Uri("metrics")) + link(Uri("admin"), Uri("admin")) +
      link(Uri("health"), Uri("health")) + kEmptyRow;
  const HttpAnswer plain = Get("setup/qrcode-zugangspunkt.html");
  EXPECT_EQ(Rows(plain.Body), list);
  EXPECT_FALSE(FindSheet(plain.Body));

  const HttpAnswer page = Get("setup/qrcode-zugangspunkt.html?url=" + UrlEncode(Uri("LAGER")));
  const std::string rows = Rows(page.Body);
  // Choosing an address keeps the whole list: its rows have to be an unchanged prefix, with the
  // code's rows after them.
  EXPECT_EQ(rows.substr(0, list.size()), list);
  const auto sheet = FindSheet(page.Body);
  ASSERT_TRUE(sheet);
  ASSERT_FALSE(sheet->Sheet.empty());
  EXPECT_EQ(DecodeQRCode(sheet->Image), Uri("LAGER"));
  ExpectSheet(ReadSheet(sheet->Sheet), title, Uri("LAGER"));
}

TEST_F(SetupPagesTest, LoginDataNeedsBothValuesAndCodesUserTabPassword) {
  // The empty password is sent along, not left out. The page then shows the form again with the
  // user name kept, and no code.
  const HttpAnswer onlyUser = Get("setup/qrcode-login.html?username=LAGER1&password=");
  EXPECT_EQ(
      Rows(onlyUser.Body),
      HeaderRow("QR-Code f&uuml;r Anmeldung") +
          "        <tr><td style=\"width:50%\" class=\"input name\">Benutzername</td><td "
          "style=\"width:50%\" "
          "class=\"input value\"><input name=\"username\" id=\"username\" type=\"text\" size=\"9\" "
          "value=\"LAGER1\" autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" "
          "spellcheck=\"off\" "
          "/></td></tr>\n"
          "        <tr><td style=\"width:50%\" class=\"input name\">Kennwort (wird "
          "angezeigt)</td><td "
          "style=\"width:50%\" class=\"input value\"><input name=\"password\" id=\"password\" "
          "type=\"text\" "
          "size=\"9\" value=\"\" autocomplete=\"off\" autocapitalize=\"off\" autocorrect=\"off\" "
          "spellcheck=\"off\" /></td></tr>\n"
          "        <tr><td colspan=\"2\" class=\"button\"><button class=\"submit\" type=\"submit\" "
          "name=\"submit\">QR-Code erzeugen</button></td></tr>\n");
  EXPECT_FALSE(FindSheet(onlyUser.Body));

  // The query decodes to "Ge heim!": "+" is a space and "%21" an exclamation mark. The page has to
  // show it decoded in the field.
  const HttpAnswer both =
      Get("setup/qrcode-login.html?username=LAGER1&password=Ge+heim%21&submit=");
  EXPECT_NE(both.Body.find("value=\"Ge heim!\""), std::string::npos);
  const auto sheet = FindSheet(both.Body);
  ASSERT_TRUE(sheet);
  ASSERT_FALSE(sheet->Sheet.empty());
  // The code holds user name, tab and password, with nothing before or after.
  EXPECT_EQ(DecodeQRCode(sheet->Image), "LAGER1\tGe heim!");
  ExpectSheet(ReadSheet(sheet->Sheet), "QR-Code f\xC3\xBCr Anmeldung", "LAGER1");
  EXPECT_EQ(ReadSheet(sheet->Sheet).Text.find("Ge heim!"), std::string::npos)
      << "the sheet names the user only";
}

// The same code asked for again reuses its files; files that hold a password are readable by the
// owner only (the sweep gives them 15 minutes), the others are not; the browser may keep them.
TEST_F(SetupPagesTest, CodesAreNamedByContentAndCredentialsAreOwnerOnly) {
  // The lambda returns a value, so it cannot use ASSERT. value_or gives empty links after a failed
  // check instead of reading an empty optional.
  const auto sheetOf = [](const std::string& aPath) {
    const auto sheet = FindSheet(Get(aPath).Body);
    EXPECT_TRUE(sheet) << aPath;
    return sheet.value_or(TSheetLinks{});
  };
  const auto first = sheetOf("setup/qrcode-text.html?text=Regal+7");
  const auto again = sheetOf("setup/qrcode-text.html?text=Regal+7");
  EXPECT_EQ(again.Image, first.Image);
  EXPECT_EQ(again.Sheet, first.Sheet);
  // One character more or less in common is not enough: "Regal 7" and "Regal 8" must get different
  // files.
  EXPECT_NE(sheetOf("setup/qrcode-text.html?text=Regal+8").Image, first.Image);
  // Reads the mode from the server's temporary folder, where the file has the last part of its
  // link as its name. The mask leaves the nine permission bits and drops set-user-ID and the like.
  const auto mode = [](const std::string& aPath) {
    return std::filesystem::status(TempPath() / std::filesystem::path(aPath).filename())
               .permissions() &
           std::filesystem::perms::all;
  };
  using std::filesystem::perms;
  EXPECT_NE(mode(first.Image) & perms::others_read, perms::none);
  EXPECT_NE(mode(first.Sheet) & perms::others_read, perms::none);

  const auto login = sheetOf("setup/qrcode-login.html?username=LAGER2&password=geheim&submit=");
  // An exact comparison with 0600: one more permission bit fails it.
  EXPECT_EQ(mode(login.Image), perms::owner_read | perms::owner_write);
  EXPECT_EQ(mode(login.Sheet), perms::owner_read | perms::owner_write);
  // The link must not give away the user name.
  EXPECT_EQ(login.Image.find("LAGER2"), std::string::npos);

  const HttpAnswer image = Get(first.Image.substr(1));
  EXPECT_EQ(image.Status, 200);
  EXPECT_EQ(image.Header("cache-control"), "private, max-age=86400");
}

TEST_F(SetupPagesTest, FreeTextIsCodedAndHostileValuesStayText) {
  const HttpAnswer empty = Get("setup/qrcode-text.html");
  EXPECT_FALSE(FindSheet(empty.Body));
  EXPECT_NE(empty.Body.find("<input name=\"text\" id=\"text\" type=\"text\" size=\"9\" value=\"\""),
            std::string::npos);

  // The text combines umlauts, template tags, a quote that would end the attribute, a script
  // element and an entity. The "e" of "Grüße" is written as \x65 because a plain "e" after \x9F
  // would be read as a further hex digit.
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F\x65 {{#x}} {{title}} \"><script>alert(1)</script>&amp;";
  const HttpAnswer page = Get("setup/qrcode-text.html?text=" + UrlEncode(text));
  EXPECT_EQ(page.Status, 200);
  // The value is escaped exactly once, so the "&amp;" typed in turns into "&amp;amp;". The braces
  // come back unchanged, which shows that the text is not expanded as a template.
  EXPECT_NE(
      page.Body.find(
          "value=\"Gr\xC3\xBC\xC3\x9F\x65 {{#x}} {{title}} &quot;&gt;&lt;script&gt;alert(1)&lt;/"
          "script&gt;&amp;amp;\""),
      std::string::npos)
      << page.Body;
  EXPECT_EQ(page.Body.find("<script>alert"), std::string::npos);
  const auto sheet = FindSheet(page.Body);
  ASSERT_TRUE(sheet);
  ASSERT_FALSE(sheet->Sheet.empty());
  // Every character lies below U+0100, so the code holds the Latin-1 bytes.
  EXPECT_EQ(DecodeQRCode(sheet->Image), text::Utf8ToLatin1(text));
  ExpectSheet(ReadSheet(sheet->Sheet), "QR-Code f\xC3\xBCr individuellen Text", text);

  // The user name decodes to "><b>{{/x}} with a leading quote: it would close the attribute and
  // also end a template section.
  const HttpAnswer hostileUser =
      Get("setup/qrcode-login.html?username=%22%3E%3Cb%3E%7B%7B%2Fx%7D%7D&password=p");
  EXPECT_NE(hostileUser.Body.find("value=\"&quot;&gt;&lt;b&gt;{{/x}}\""), std::string::npos);
  ASSERT_TRUE(FindSheet(hostileUser.Body));
}

// /setup/ needs no login: however many codes are asked for, what the pages write into the
// temporary folder stays within a small budget (the oldest files go), and the newest code works.
TEST_F(SetupPagesTest, QRCodePagesCannotFillTheTemporaryFolder) {
  // Counts .jpg and .pdf files only, the two kinds the code pages write; other files in the folder
  // do not weigh on the budget.
  const auto generatedBytes = [] {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TempPath()))
      if (entry.path().extension() == ".jpg" || entry.path().extension() == ".pdf")
        bytes += entry.file_size();
    return bytes;
  };
  constexpr std::uintmax_t kBudget = 4 * 1024 * 1024;
  std::optional<TSheetLinks> last;
  // Each text is different, so no request can reuse the files of an earlier one.
  for (int i = 0; i < 400; ++i) {
    const HttpAnswer page = Get("setup/qrcode-text.html?text=Flut-" + std::to_string(i));
    ASSERT_EQ(page.Status, 200);
    last = FindSheet(page.Body);
  }
  // 400 codes would write some 8 MB; a sheet of an earlier test may add a little.
  EXPECT_LE(generatedBytes(), kBudget + 256 * 1024);
  // last comes from the final round, i = 399. Its image has to be there still, so making room must
  // not remove the newest files.
  ASSERT_TRUE(last);
  EXPECT_EQ(DecodeQRCode(last->Image), "Flut-399");
}

TEST_F(SetupPagesTest, TextTooLongForACodeIsReportedAndTheServerGoesOn) {
  // A QR code holds at most 2953 bytes in byte mode, which lower-case letters need; 3000 are too
  // many at any size.
  const HttpAnswer page = Get("setup/qrcode-text.html?text=" + std::string(3000, 'x'));
  EXPECT_NE(page.Body.find("<p><font color=\"red\">"), std::string::npos) << page.Body;
  // The administrator learns what to change, not to try again.
  EXPECT_NE(page.Body.find("Der Text ist f\xC3\xBCr einen QR-Code zu lang. Bitte einen "
                           "k\xC3\xBCrzeren Text eingeben."),
            std::string::npos)
      << page.Body;
  EXPECT_EQ(Get("setup/").Status, 200);
}

// The keys are the codes in lower case with the umlaut reduced to its base letter: "Büro" gives
// "buro". Without a key the answer is a page, so it has no content-disposition header.
TEST_F(SetupPagesTest, StartupListLinksConfiguredEnvironmentsByKey) {
  const HttpAnswer page = Get("setup/startupdatei.html");
  EXPECT_EQ(page.Header("content-disposition"), "");
  EXPECT_EQ(Rows(page.Body), HeaderRow("Startupdatei erzeugen") +
                                 LineRow("<a href=\"?key=lager\">" + Uri("LAGER") + "</a>") +
                                 LineRow("<a href=\"?key=buro\">" + Uri("B\xC3\xBCro") + "</a>"));
}

TEST_F(SetupPagesTest, StartupFileIsAWindowsRegistryFileWithTheFavorites) {
  // The key is given in capitals, although the list links it as "lager": case does not matter.
  const HttpAnswer answer = Get("setup/startupdatei.html?key=LAGER");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Header("content-disposition"),
            "attachment; filename=\"fennick-hhs-startup.reg\";");
  EXPECT_NE(answer.Header("last-modified"), "");
  const std::string& file = answer.Body;
  // rfind with position 0 looks at the start of the file only, so this means "starts with". A
  // byte-order mark would push the text to a later position.
  EXPECT_EQ(file.rfind("REGEDIT4\r\n", 0), 0u) << "no byte-order mark";
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  // Finds a line feed that follows anything but a carriage return.
  EXPECT_EQ(std::regex_search(file, std::regex("[^\r]\n")), false) << "every line ends with CR LF";
  EXPECT_NE(file.find("\"StartPage\"=\"" + Uri("LAGER") + "\"\r\n"), std::string::npos);
  std::vector<std::string> favorites;
  const std::string section = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KioskBrowser\\Favorites]\r\n";
  // Takes the last occurrence of the section. All value lines from there to the end of the file
  // are collected, so another section with values after the favorites would break the comparison.
  const auto start = file.rfind(section);
  ASSERT_NE(start, std::string::npos);
  const std::regex line("\"([^\"]*)\"=\"([^\"]*)\"\r\n");
  const std::string rest = file.substr(start + section.size());
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), line); it != std::sregex_iterator();
       ++it) {
    favorites.push_back((*it)[1].str() + "|" + (*it)[2].str());
  }
  const auto& company = nalo::Project().Company();
  // The order counts: the company's website, the configured environments as in the ini file, then
  // the set-up pages. Names and addresses are in Windows-1252, where "ü" is the one byte 0xFC.
  EXPECT_EQ(favorites, (std::vector<std::string>{
                           company.Name() + "|" + company.Website(), "LAGER|" + Uri("LAGER"),
                           "B\xFCro|" + text::Utf8ToWindows1252(Uri("B\xC3\xBCro")),
                           "Setup|" + Uri("setup")}));

  const HttpAnswer again = Get("setup/startupdatei.html?key=lager",
                               {"If-Modified-Since: " + answer.Header("last-modified")});
  if (again.Status == 304) {
    EXPECT_EQ(again.Body, "");
  } else {
    // The file of the second request is younger than two seconds only when the clock moved on.
    EXPECT_EQ(again.Status, 200);
  }
}

TEST_F(SetupPagesTest, UnknownStartupKeyGivesNoFileAndNoPage) {
  // An unknown key, the code of the incomplete environment, and an encoded "?": none of them may
  // start a download.
  for (const char* key : {"nothing", "HALB", "%3F"}) {
    const HttpAnswer answer = Get(std::string("setup/startupdatei.html?key=") + key);
    EXPECT_EQ(answer.Status, 200) << key;
    EXPECT_EQ(answer.Body, "") << key;
    EXPECT_EQ(answer.Header("content-disposition"), "") << key;
  }
}

TEST_F(SetupPagesTest, ConcurrentStartupDownloadsEachGetTheirOwnFile) {
  // Counts wrong answers instead of checking in the thread. A file mixed up between the two
  // downloads shows as the start page of the other environment.
  auto download = [](const std::string& aKey, const std::string& aExpectedStart) {
    int wrong = 0;
    for (int i = 0; i < 40; ++i) {
      const HttpAnswer answer = HttpGet(Base() + "setup/startupdatei.html?key=" + aKey);
      if (answer.Body.find("\"StartPage\"=\"" + aExpectedStart + "\"") == std::string::npos) {
        ++wrong;
      }
    }
    return wrong;
  };
  // std::launch::async gives each download its own thread; the default policy might run them one
  // after the other.
  auto lager = std::async(std::launch::async, download, "lager", Uri("LAGER"));
  auto buero =
      std::async(std::launch::async, download, "buro", text::Utf8ToWindows1252(Uri("B\xC3\xBCro")));
  // get() waits for the thread. Both have to be finished before the folder is searched, since a
  // download still running could have its file there.
  EXPECT_EQ(lager.get(), 0);
  EXPECT_EQ(buero.get(), 0);
  for (const auto& entry : std::filesystem::directory_iterator(TempPath())) {
    EXPECT_NE(entry.path().extension(), ".reg") << "left behind: " << entry.path();
  }
}

TEST_F(SetupPagesTest, ClientSimulatorShowsTheStartPageInATerminalFrame) {
  const HttpAnswer page = Get("setup/client-simulator.html");
  EXPECT_EQ(page.Status, 200);
  EXPECT_NE(page.Header("content-type").find("text/html"), std::string::npos);
  // The frame loads "/", so the simulator shows the server's own start page.
  EXPECT_NE(page.Body.find("<iframe id=\"screen\" name=\"screen\" title=\"Terminal\" src=\"/\">"),
            std::string::npos);
  for (const char* terminal :
       {"Windows CE Handheld", "Android Smartphone", "Android Tablet", "id=\"barcode\""}) {
    EXPECT_NE(page.Body.find(terminal), std::string::npos) << terminal;
  }
}

} // namespace
} // namespace quillet::test
