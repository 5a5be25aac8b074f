#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Printing PDF files on the host's print system (CUPS).
namespace quillet::platform {

class TPrintError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A client of the print system's scheduler. It keeps its connections (a few, opened as prints
// need them and replaced after a failure), so that a print costs a queue lookup and the job
// itself, not a new connection per thread. Prints of several threads run side by side on
// different connections; beyond kMaxConnections they wait for one to come free.
class TPrinter {
public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Prints every page of a PDF file as one job. The queue is the one whose name equals
  // aPrinterName, else the one whose description equals it, else the default queue; it is looked
  // up for every print, so queues set up while the server runs are found.
  // Returns false when the file exists but does not load as a PDF (nothing is printed).
  // Throws TPrintError when the file is missing, when no queue can be chosen, or when the print
  // system cannot be reached or refuses the job.
  bool PrintPDF(const std::filesystem::path& aFile, const std::string& aPrinterName,
                bool aFitToPage);

  static constexpr std::size_t kMaxConnections = 4;

private:
  class TConnection;
  class TLease;

  std::mutex fLock;
  std::condition_variable fReturned;
  std::vector<std::unique_ptr<TConnection>> fIdle;
  std::size_t fLeased = 0; // connections in use by prints, at most kMaxConnections
};

} // namespace quillet::platform
