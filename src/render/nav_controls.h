#pragma once

#include "nav/appresult.h"
#include "nav/controls.h"
#include "render/template_builder.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Turns NAV's answer of one app step into page rows, print jobs and speech.
namespace quillet::render {

// Prints a PDF file: false when the file does not load as a PDF; throws on any other failure.
using TPrintPDF = std::function<bool(const std::filesystem::path& aFile,
                                     const std::string& aPrinterName, bool aFitToPage)>;

// "Text" tbitText, "Dec" tbitNumber, "Date" tbitDate, "Password" tbitPassword (exact case);
// anything else tbitText.
TTemplateBuilderInputType InputTypeOf(std::string_view aType);

// The page's error when a PDF file does not load.
std::string PrintErrorText(std::string_view aPDFFileName, std::string_view aPrinterName);

// Reports a failure for the system log and answers the text the terminal is shown of it.
using TReportFailure = std::function<std::string(const std::exception& aError)>;

// Adds every control to the page in NAV's order (the first input or action takes the focus),
// prints the PDF files of print controls at once, and hands the audio texts to Speech.
// NAV has answered by now, so nothing that fails here may hide its answer: a print that fails
// adds its message (for a file that is no PDF, PrintErrorText; else the reported text) and a
// spoken prompt that cannot be made is left out; both go to aReportFailure. Errors of the
// builder itself propagate.
void RenderControls(TTemplateBuilder& aBuilder, const nav::TDynamicsNAVControls& aControls,
                    const nav::TDynamicsNAVAudios& aAudios, const TPrintPDF& aPrintPDF,
                    const TReportFailure& aReportFailure);

} // namespace quillet::render
