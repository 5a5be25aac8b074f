#pragma once

#include "nav/appresult.h"
#include "nav/controls.h"
#include "render/template_builder.h"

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

// Adds every control to the page in NAV's order (the first input or action takes the focus),
// prints the PDF files of print controls at once, and hands the audio texts to Speech.
// Errors of printing (other than a file that is no PDF) and of the builder propagate.
void RenderControls(TTemplateBuilder& aBuilder, const nav::TDynamicsNAVControls& aControls,
                    const nav::TDynamicsNAVAudios& aAudios, const TPrintPDF& aPrintPDF);

} // namespace quillet::render
