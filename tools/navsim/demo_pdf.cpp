/*
 * Draws a fixed one-page delivery note with libharu and supplies a folder for such files. The
 * drawing goes through one document handle, and a failing step throws, so the function returns
 * normally only after the save reported success. The folder object remembers whether it made a
 * temporary folder itself, and only then deletes it with its contents.
 */
#include "demo_pdf.h"

#include "text/encoding.h"

#include <hpdf.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillet::navsim {

namespace {

struct TPdfDeleter {
  void operator()(HPDF_Doc aDocument) const { HPDF_Free(aDocument); }
};

// libharu reports errors through this callback; the status of each call is checked as well.
void OnPdfError(HPDF_STATUS, HPDF_STATUS, void*) {}

void Check(HPDF_STATUS aStatus, const char* aStep) {
  if (aStatus != HPDF_OK)
    throw std::runtime_error(std::string("cannot write the demo PDF (") + aStep + ")");
}

} // namespace

void WriteDeliveryNotePdf(const std::filesystem::path& aFile) {
  // Pages and fonts belong to the document, so this one owner frees them too when a later check
  // throws.
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, TPdfDeleter> pdf(HPDF_New(&OnPdfError, nullptr));
  if (!pdf)
    throw std::runtime_error("cannot write the demo PDF (no memory)");
  HPDF_Doc doc = pdf.get();
  Check(HPDF_SetCurrentEncoder(doc, "WinAnsiEncoding"), "encoder");
  Check(HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, "Lieferschein LS-104711"), "title");
  HPDF_Page page = HPDF_AddPage(doc);
  if (!page)
    throw std::runtime_error("cannot write the demo PDF (page)");
  Check(HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT), "size");
  HPDF_Font bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
  HPDF_Font font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
  if (!bold || !font)
    throw std::runtime_error("cannot write the demo PDF (font)");

  struct TLine {
    HPDF_Font Font;
    float Size;
    const char* Text;
  };
  const std::vector<TLine> lines = {
      {bold, 20, "Lieferschein LS-104711"},
      {font, 11, "Bestellung B-1001, Lager HAUPT"},
      {font, 11, ""},
      {bold, 11, "Pos.  Artikel   Beschreibung              Menge"},
      {font, 11, "1     1000      Fahrradrahmen Stahl       12 Stück"},
      {font, 11, "2     1100      Vorderrad 28\"             12 Stück"},
      {font, 11, ""},
      {font, 9, "Erstellt vom NAV-Simulator für Vorführung und Tests."},
  };
  // PDF coordinates grow upwards, so y falls from line to line: the title at 780 with size 20 puts
  // the second line at 750, and that one with size 11 puts the third at 729.
  float y = 780;
  Check(HPDF_Page_BeginText(page), "text");
  for (const TLine& line : lines) {
    Check(HPDF_Page_SetFontAndSize(page, line.Font, line.Size), "font");
    // The fonts expect one byte per character, so the two UTF-8 bytes of "ü" must become 0xFC
    // first.
    std::string text = text::Utf8ToWindows1252(line.Text);
    Check(HPDF_Page_TextOut(page, 60, y, text.c_str()), "line");
    y -= line.Size + 10;
  }
  Check(HPDF_Page_EndText(page), "text end");
  Check(HPDF_SaveToFile(doc, aFile.c_str()), aFile.c_str());
}

TPdfFolder::TPdfFolder(const std::string& aGiven) {
  if (!aGiven.empty()) {
    fPath = aGiven;
    std::filesystem::create_directories(fPath);
    fPath = std::filesystem::absolute(fPath);
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillet-navsim-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
  fPath = buffer.data();
  fOwned = true;
}

TPdfFolder::~TPdfFolder() {
  if (fOwned) {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
  }
}

} // namespace quillet::navsim
