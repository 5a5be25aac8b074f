#pragma once

#include "nav/appresult.h"
#include "nav/controls.h"
#include "render/nav_controls.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// What an app step does besides its page: the prints NAV asks for and its spoken prompts.
namespace quillet::app {

// Prints a PDF file: false when the file does not load as a PDF; throws on any other failure.
using TPrintPDF = std::function<bool(const std::filesystem::path& aFile,
                                     const std::string& aPrinterName, bool aFitToPage)>;

// The URL of a text spoken for the page; empty when nothing is spoken. Throws when the prompt
// cannot be made.
using TSpeak = std::function<std::string(const std::string& aText)>;

// Reports a failure for the system log and answers the text the terminal is shown of it.
using TReportFailure = std::function<std::string(const std::exception& aError)>;

// The page's error when a PDF file does not load.
std::string PrintErrorText(std::string_view aPDFFileName, std::string_view aPrinterName);

// Prints the PDF files of the print controls, in NAV's order and always fitted to the page, then
// speaks the audio texts. NAV has answered by now, so nothing that fails here may hide its
// answer: a print that fails leaves its message for the page (for a file that is no PDF,
// PrintErrorText; else the reported text), and a spoken prompt that cannot be made is left out;
// both go to aReportFailure.
render::TControlEffects RunStepEffects(const nav::TDynamicsNAVControls& aControls,
                                       const nav::TDynamicsNAVAudios& aAudios,
                                       const TPrintPDF& aPrintPDF, const TSpeak& aSpeak,
                                       const TReportFailure& aReportFailure);

} // namespace quillet::app
