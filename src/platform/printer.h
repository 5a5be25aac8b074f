#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// Printing PDF files on the host's print system (CUPS).
namespace quillet::platform {

class EPrintError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Prints every page of a PDF file as one job. The queue is the one whose name equals
// aPrinterName, else the one whose description equals it, else the default queue.
// Returns false when the file exists but does not load as a PDF (nothing is printed).
// Throws EPrintError when the file is missing, when no queue can be chosen, or when the print
// system refuses the job.
bool PrintPDF(const std::filesystem::path& aFile, const std::string& aPrinterName, bool aFitToPage);

} // namespace quillet::platform
