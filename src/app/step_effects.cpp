/*
 * Carries out the prints and spoken prompts of an app step through the functions it is handed, and
 * collects what the page needs to know of them. Prints run first, then audio texts, and a
 * std::exception from one item does not stop the next.
 */
#include "app/step_effects.h"

namespace quillet::app {

std::string PrintErrorText(std::string_view aPDFFileName, std::string_view aPrinterName) {
  std::string text = "Ausdruck der PDF-Datei \"";
  text += aPDFFileName;
  text += "\" auf Drucker \"";
  text += aPrinterName;
  text += "\" nicht möglich!";
  return text;
}

render::TControlEffects RunStepEffects(const nav::TDynamicsNAVControls& aControls,
                                       const nav::TDynamicsNAVAudios& aAudios,
                                       const TPrintPDF& aPrintPDF, const TSpeak& aSpeak,
                                       const TReportFailure& aReportFailure) {
  render::TControlEffects effects;
  for (const auto& control : aControls) {
    if (control->Typ != nav::dnctPrint)
      continue;
    const auto& print = static_cast<const nav::TDynamicsNAVControlPrint&>(*control);
    // Always fit to the page: labels come from NAV in every paper size.
    std::string& failure = effects.PrintFailures.emplace_back();
    // The entry was added before printing, so PrintFailures has one per print control, in order:
    // if only the second of three fails, the entries are empty, message, empty.
    try {
      if (!aPrintPDF(print.PDFFileName, print.PrinterName, true))
        failure = PrintErrorText(print.PDFFileName, print.PrinterName);
    } catch (const std::exception& e) {
      failure = aReportFailure(e);
    }
  }
  for (const auto& audio : aAudios) {
    try {
      // Texts without a URL add nothing, so AudioURLs can be shorter than aAudios.
      if (std::string url = aSpeak(audio.Speech); !url.empty())
        effects.AudioURLs.push_back(std::move(url));
    } catch (const std::exception& e) {
      // The page shows NAV's answer without this prompt; only the log learns why.
      aReportFailure(e);
    }
  }
  return effects;
}

} // namespace quillet::app
