#include "platform/printer.h"

#include <cups/cups.h>
#include <poppler-document.h>
#include <poppler-global.h>

#include <memory>
#include <mutex>
#include <system_error>

namespace quillet::platform {
namespace {

void IgnorePopplerMessage(const std::string&, void*) {}

// Poppler writes its complaints about broken files to standard error unless told otherwise.
void SilencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(IgnorePopplerMessage, nullptr); });
}

bool LoadsAsPDF(const std::filesystem::path& aFile) {
  SilencePoppler();
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(aFile.string()));
  return document && !document->is_locked() && document->pages() > 0;
}

// The destination list of one print: each print reads its own, so concurrent prints never
// share a printer choice.
class TDestinations {
public:
  TDestinations() { fCount = cupsGetDests2(CUPS_HTTP_DEFAULT, &fDests); }
  ~TDestinations() { cupsFreeDests(fCount, fDests); }
  TDestinations(const TDestinations&) = delete;
  TDestinations& operator=(const TDestinations&) = delete;

  const cups_dest_t* Choose(const std::string& aPrinterName) const {
    for (int i = 0; i < fCount; ++i)
      if (!fDests[i].instance && aPrinterName == fDests[i].name)
        return &fDests[i];
    for (int i = 0; i < fCount; ++i) {
      const char* info = cupsGetOption("printer-info", fDests[i].num_options, fDests[i].options);
      if (!fDests[i].instance && info && aPrinterName == info)
        return &fDests[i];
    }
    for (int i = 0; i < fCount; ++i)
      if (fDests[i].is_default)
        return &fDests[i];
    return nullptr;
  }

private:
  cups_dest_t* fDests = nullptr;
  int fCount = 0;
};

} // namespace

bool PrintPDF(const std::filesystem::path& aFile, const std::string& aPrinterName,
              bool aFitToPage) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(aFile, error))
    throw EPrintError("The PDF file \"" + aFile.string() + "\" does not exist");
  if (!LoadsAsPDF(aFile))
    return false;

  const TDestinations destinations;
  const cups_dest_t* dest = destinations.Choose(aPrinterName);
  if (!dest)
    throw EPrintError("No printer queue is named or described \"" + aPrinterName +
                      "\" and there is no default printer queue");

  cups_option_t* options = nullptr;
  int optionCount = 0;
  if (aFitToPage)
    optionCount = cupsAddOption("fit-to-page", "true", optionCount, &options);
  const std::string title = aFile.filename().string();
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, aFile.c_str(), title.c_str(),
                                 optionCount, options);
  cupsFreeOptions(optionCount, options);
  if (job == 0)
    throw EPrintError("The printer queue \"" + std::string(dest->name) +
                      "\" did not accept the PDF file \"" + aFile.string() +
                      "\": " + cupsLastErrorString());
  return true;
}

} // namespace quillet::platform
