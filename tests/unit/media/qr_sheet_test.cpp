/*
 * Builds QR code sheets as PDF bytes, writes them to a temporary directory and examines them with
 * independent readers. Poppler reports the document properties, page size and word positions,
 * while pdfimages extracts the embedded image and zbar decodes it back to text. The tests share
 * the Sheet() data and change single fields where they need a special case. A sheet has to be on
 * disk before LoadPdf, ListImages or DecodeQRCode can work, because these take paths.
 */
#include "media/qr_sheet.h"

#include "media/qr_code.h"
#include "nalo/project.h"

#include "support/temp_dir.h"
#include "tools.h"

#include <gtest/gtest.h>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <sstream>

namespace quillet::media {
namespace {

using test::DecodeQRCode;
using test::RunTool;
using test::WriteTestFile;

// The byte array is a vector without a terminating zero, so the string is built from its range and
// not from a char pointer.
std::string Utf8(const poppler::ustring& aText) {
  const poppler::byte_array bytes = aText.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

void IgnorePopplerMessage(const std::string&, void*) {}

// Poppler hands over a raw pointer, owned here by the unique_ptr, and gives null for a file it
// cannot load. Its messages are silenced, so callers must check the pointer before using it.
std::unique_ptr<poppler::document> LoadPdf(const std::filesystem::path& aFile) {
  poppler::set_debug_error_function(IgnorePopplerMessage, nullptr);
  return std::unique_ptr<poppler::document>(poppler::document::load_from_file(aFile.string()));
}

// The data lines of "pdfimages -list": one per image.
std::vector<std::string> ListImages(const std::filesystem::path& aFile) {
  std::istringstream listing(RunTool("/usr/bin/pdfimages", {"-list", aFile.string()}));
  std::vector<std::string> images;
  std::string line;
  // Skips the column names and the dashed rule beneath them; shorter output ends the loop early
  // and gives an empty list.
  for (int header = 0; header < 2 && std::getline(listing, line); ++header) {
  }
  while (std::getline(listing, line)) {
    images.push_back(line);
  }
  return images;
}

TQRCodeSheet Sheet() {
  // The literal is split because a hex escape takes as many hex digits as follow: unsplit, the "d"
  // would become part of \xBC.
  return TQRCodeSheet{"Lager S\xC3\xBC"
                      "d",
                      "http://lager.example/sued/", "Umgebung SUED \xE2\x80\x93 Anmeldung",
                      "Fennick", "Quillet"};
}

TEST(QRCodeSheet, PdfCarriesInformationTextAndCode) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "sheet.pdf";
  WriteTestFile(file, QRCodeSheetFile(Sheet()));

  const auto pdf = LoadPdf(file);
  ASSERT_TRUE(pdf) << "not a loadable PDF";
  EXPECT_EQ(Utf8(pdf->info_key("Title")), "Lager S\xC3\xBC"
                                          "d");
  EXPECT_EQ(Utf8(pdf->info_key("Subject")), "Umgebung SUED \xE2\x80\x93 Anmeldung");
  EXPECT_EQ(Utf8(pdf->info_key("Author")), "Fennick");
  EXPECT_EQ(Utf8(pdf->info_key("Creator")), "Quillet");
  EXPECT_FALSE(pdf->is_encrypted());
  ASSERT_EQ(pdf->pages(), 1);

  // Page indexes start at 0, and the caller owns the page that create_page returns.
  const std::unique_ptr<poppler::page> page(pdf->create_page(0));
  // Sizes are in points of 1/72 inch: 210 mm is 595.3 and 297 mm is 841.9, hence the tolerance of
  // 1.
  const poppler::rectf box = page->page_rect(poppler::media_box);
  EXPECT_NEAR(box.width(), 595, 1); // A4 portrait
  EXPECT_NEAR(box.height(), 842, 1);

  // Word boxes, y measured from the top of the page: the title above the code, the subject
  // below it, both starting at x = 45.
  std::map<std::string, poppler::rectf> words;
  for (const poppler::text_box& word : page->text_list()) {
    // A word that occurs twice keeps its last box. The count checks below come first because
    // operator[] would insert an empty box for a missing word.
    words[Utf8(word.text())] = word.bbox();
  }
  ASSERT_TRUE(words.count("Lager")) << Utf8(page->text());
  ASSERT_TRUE(words.count("S\xC3\xBC"
                          "d"))
      << Utf8(page->text());
  ASSERT_TRUE(words.count("Umgebung")) << Utf8(page->text());
  ASSERT_TRUE(words.count("\xE2\x80\x93")) << Utf8(page->text()); // en dash is in Windows-1252
  EXPECT_NEAR(words["Lager"].left(), 45, 1.5);
  EXPECT_NEAR(words["Umgebung"].left(), 45, 1.5);
  // Subtracting from the page height turns a distance from the top into one from the bottom: a box
  // ending at 572 gives 270.
  EXPECT_NEAR(842 - words["Lager"].bottom(), 270, 4); // baseline at 270, descent below
  EXPECT_NEAR(842 - words["Umgebung"].bottom(), 50, 4);
  EXPECT_NEAR(words["Lager"].height(), 12, 3);

  const std::vector<std::string> images = ListImages(file);
  ASSERT_EQ(images.size(), 1u);
  std::istringstream image(images[0]);
  std::string pageNo, num, type, width, height, color, comp, bpc, enc;
  // The columns are separated by blanks, so the extraction works whatever their widths; what
  // follows enc is ignored.
  image >> pageNo >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
  EXPECT_EQ(width + "x" + height, "200x200");
  EXPECT_EQ(color, "gray");
  EXPECT_EQ(enc, "jpeg");

  // The embedded image decodes to the text.
  RunTool("/usr/bin/pdfimages", {"-j", file.string(), (dir.Path() / "image").string()});
  // With -j pdfimages writes JPEG data unchanged as .jpg and numbers the images from 000.
  EXPECT_EQ(DecodeQRCode(dir.Path() / "image-000.jpg"), "http://lager.example/sued/");
}

TEST(QRCodeSheet, CharactersOutsideWindows1252AreReplaced) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "sheet.pdf";
  TQRCodeSheet sheet = Sheet();
  // Three UTF-8 bytes form this one character, so exactly one question mark is expected, not
  // three.
  sheet.Title = "Lager \xE4\xB8\xAD"; // a CJK character
  WriteTestFile(file, QRCodeSheetFile(sheet));
  const auto pdf = LoadPdf(file);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(Utf8(pdf->info_key("Title")), "Lager ?");
}

TEST(QRCodeSheet, ATextThatMakesNoCodeIsAnError) {
  TQRCodeSheet sheet = Sheet();
  // Lower-case letters need byte mode, where the largest QR symbol holds 2953 bytes, so 3000
  // cannot fit.
  sheet.Text = std::string(3000, 'x');
  EXPECT_THROW(QRCodeSheetFile(sheet), std::runtime_error);
  EXPECT_THROW(QRCodePDFFile("Titel", std::string(3000, 'x'), "Betreff"), std::runtime_error);
}

TEST(QRCodeSheet, ProductSheetNamesTheMakerAndTheProduct) {
  quillet::test::TempDir dir;
  const auto file = dir.Path() / "sheet.pdf";
  WriteTestFile(file, QRCodePDFFile("Anmeldung lager1", "lager1\tGeheim!",
                                    "Lager S\xC3\xBC"
                                    "d"));
  const auto pdf = LoadPdf(file);
  ASSERT_TRUE(pdf);
  // Without this check, an empty company name would match a missing author and the next comparison
  // would prove nothing.
  ASSERT_FALSE(nalo::Project().Company().Name().empty());
  EXPECT_EQ(Utf8(pdf->info_key("Author")), nalo::Project().Company().Name());
  EXPECT_EQ(Utf8(pdf->info_key("Creator")), nalo::Project().Product().Name());
  EXPECT_EQ(Utf8(pdf->info_key("Subject")), "Lager S\xC3\xBC"
                                            "d");
  RunTool("/usr/bin/pdfimages", {"-j", file.string(), (dir.Path() / "image").string()});
  EXPECT_EQ(DecodeQRCode(dir.Path() / "image-000.jpg"), "lager1\tGeheim!");
}

} // namespace
} // namespace quillet::media
