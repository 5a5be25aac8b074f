/*
 * Lays out a one-page PDF in memory with libharu, placing a QR code image between a title and a
 * subject line. The JPEG is made first, then the document is filled in order: encoder, information
 * entries, page, font, texts, image. libharu reports errors through a callback into a record owned
 * by the document wrapper, and the code looks at that record after its steps. Up to the texts an
 * error throws; from loading the image onwards it yields an empty result.
 */
#include "media/qr_sheet.h"

#include "media/qr_code.h"
#include "nalo/project.h"
#include "text/encoding.h"

#include <cstdio>
#include <hpdf.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quillet::media {

namespace {

// Serves both as the JPEG's side in pixels and as its drawn side in points, so one pixel covers
// one point (1/72 inch). Changing it also moves the image's top edge towards or past the title.
constexpr int kImagePixels = 200;
constexpr int kImageJpegQuality = 90;
constexpr HPDF_REAL kFontSize = 12;

// The first error libharu reports; its callback must not throw through the C code.
struct THaruError {
  HPDF_STATUS Code = HPDF_OK;
  HPDF_STATUS Detail = 0;
};

void RecordHaruError(HPDF_STATUS aCode, HPDF_STATUS aDetail, void* aUserData) {
  auto* error = static_cast<THaruError*>(aUserData);
  // Later errors are often consequences of the first, so the first one is kept for the message.
  if (error->Code == HPDF_OK) {
    error->Code = aCode;
    error->Detail = aDetail;
  }
}

struct THaruDocDeleter {
  void operator()(HPDF_Doc aDoc) const { HPDF_Free(aDoc); }
};

class TSheetDocument {
public:
  // libharu keeps the address of fError for its callback, so the object must stay where it was
  // constructed.
  TSheetDocument() : fDoc(HPDF_New(RecordHaruError, &fError)) {
    if (!fDoc) {
      throw std::runtime_error("PDF sheet: cannot create the document");
    }
  }

  HPDF_Doc Doc() const { return fDoc.get(); }

  // The record is not reset, so a failure stays visible and one test covers the calls made since
  // the previous test.
  bool Failed() const { return fError.Code != HPDF_OK; }

  // Throws when libharu reported an error during aStep.
  void Check(const char* aStep) const {
    if (Failed()) {
      char code[64];
      std::snprintf(code, sizeof code, "0x%04X/%u", static_cast<unsigned>(fError.Code),
                    static_cast<unsigned>(fError.Detail));
      throw std::runtime_error(std::string("PDF sheet: ") + aStep + " failed (libharu error " +
                               code + ")");
    }
  }

private:
  // Members are destroyed in reverse order, so HPDF_Free runs while the error record still exists.
  THaruError fError; // declared before fDoc: the document's callback points at it
  std::unique_ptr<HPDF_Doc_Rec, THaruDocDeleter> fDoc;
};

void SetInfo(TSheetDocument& aDocument, HPDF_InfoType aType, const std::string& aUtf8) {
  HPDF_SetInfoAttr(aDocument.Doc(), aType, text::Utf8ToWindows1252(aUtf8).c_str());
  aDocument.Check("setting the document information");
}

// The page needs its font set beforehand. Coordinates are points from the lower left corner of the
// page, and text may be shown only between BeginText and EndText; the single check afterwards
// covers all three calls.
void PlaceText(TSheetDocument& aDocument, HPDF_Page aPage, HPDF_REAL aX, HPDF_REAL aY,
               const std::string& aUtf8) {
  HPDF_Page_BeginText(aPage);
  HPDF_Page_TextOut(aPage, aX, aY, text::Utf8ToWindows1252(aUtf8).c_str());
  HPDF_Page_EndText(aPage);
  aDocument.Check("writing text");
}

// The document as bytes; empty when libharu failed.
std::vector<std::byte> SaveToMemory(TSheetDocument& aDocument) {
  HPDF_SaveToStream(aDocument.Doc());
  if (aDocument.Failed()) {
    return {};
  }
  HPDF_UINT32 size = HPDF_GetStreamSize(aDocument.Doc());
  std::vector<std::byte> bytes(size);
  // Rewinds the stream, so that the read below starts at the first byte.
  HPDF_ResetStream(aDocument.Doc());
  // size goes in as the buffer's capacity and comes back as the number of bytes read; a short read
  // is treated as a failure, so no truncated PDF is returned.
  HPDF_ReadFromStream(aDocument.Doc(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  if (aDocument.Failed() || size != bytes.size()) {
    return {};
  }
  return bytes;
}

} // namespace

std::vector<std::byte> QRCodeSheetFile(const TQRCodeSheet& aSheet) {
  // Encoding first: a text that makes no code is an error, not a sheet without one.
  const std::vector<std::uint8_t> jpeg =
      QRCodeToJPEG(aSheet.Text, kImagePixels, kImagePixels, kImageJpegQuality);

  TSheetDocument document;
  HPDF_Doc pdf = document.Doc();
  // Before the information entries, so that they are written in Windows-1252 too.
  HPDF_SetCurrentEncoder(pdf, "WinAnsiEncoding");
  document.Check("selecting the text encoding");
  SetInfo(document, HPDF_INFO_TITLE, aSheet.Title);
  SetInfo(document, HPDF_INFO_SUBJECT, aSheet.Subject);
  SetInfo(document, HPDF_INFO_AUTHOR, aSheet.Author);
  SetInfo(document, HPDF_INFO_CREATOR, aSheet.Creator);

  HPDF_Page page = HPDF_AddPage(pdf);
  document.Check("adding the page");
  HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
  HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  document.Check("loading the font");
  HPDF_Page_SetFontAndSize(page, font, kFontSize);
  document.Check("setting the font");
  // The image spans y 60 to 260, so the title's baseline lies 10 points above it and the subject's
  // 10 points below.
  PlaceText(document, page, 45, 270, aSheet.Title);
  PlaceText(document, page, 45, 50, aSheet.Subject);

  HPDF_Image image =
      HPDF_LoadJpegImageFromMem(pdf, jpeg.data(), static_cast<HPDF_UINT>(jpeg.size()));
  // From here on a failure returns no bytes instead of throwing, so callers must test for an empty
  // result.
  if (document.Failed()) {
    return {};
  }
  HPDF_Page_DrawImage(page, image, 20, 60, kImagePixels, kImagePixels);
  if (document.Failed()) {
    return {};
  }
  return SaveToMemory(document);
}

namespace {

TQRCodeSheet ProductSheet(const std::string& aTitleUtf8, const std::string& aTextUtf8,
                          const std::string& aSubjectUtf8) {
  const nalo::TProject& project = nalo::Project();
  // The values follow the field order of TQRCodeSheet. All five are strings, so reordering the
  // fields there would swap texts without a compile error.
  return {aTitleUtf8, aTextUtf8, aSubjectUtf8, project.Company().Name(), project.Product().Name()};
}

} // namespace

std::vector<std::byte> QRCodePDFFile(const std::string& aTitleUtf8, const std::string& aTextUtf8,
                                     const std::string& aSubjectUtf8) {
  return QRCodeSheetFile(ProductSheet(aTitleUtf8, aTextUtf8, aSubjectUtf8));
}

} // namespace quillet::media
