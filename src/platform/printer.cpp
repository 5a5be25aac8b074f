#include "platform/printer.h"

#include <cups/cups.h>
#include <poppler-document.h>
#include <poppler-global.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace quillet::platform {
namespace {

// Connecting to the scheduler gives up after this; a local scheduler answers at once.
constexpr int kConnectTimeoutMilliseconds = 30000;
// A scheduler that takes a connection and then stays silent is given up after this, per answer
// awaited. Without it the print library waits a minute for each, and the terminal's page, which
// holds NAV's answer, would wait two.
constexpr double kAnswerTimeoutSeconds = 10.0;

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

struct TQueue {
  std::string Name;
  std::string Description;
};

using TResponse = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

std::string StringOf(ipp_attribute_t* aAttribute) {
  const char* text = ippGetString(aAttribute, 0, nullptr);
  return text ? text : "";
}

// The scheduler's queues (printers and classes) with their descriptions, asking for nothing
// else; nullopt when no answer came (the connection broke).
std::optional<std::vector<TQueue>> ListQueues(http_t* aConnection) {
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kAttributes[] = {"printer-name", "printer-info"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  const TResponse response(cupsDoRequest(aConnection, request, "/"), ippDelete);
  if (!response)
    return std::nullopt;
  std::vector<TQueue> queues;
  // A scheduler without queues answers "not found".
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
    return queues;
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
    throw TPrintError(std::string("The print system does not list its printer queues: ") +
                      cupsLastErrorString());
  // Each queue is one group of printer attributes; a separator or another group ends it.
  TQueue queue;
  const auto endQueue = [&] {
    if (!queue.Name.empty())
      queues.push_back(std::move(queue));
    queue = {};
  };
  for (ipp_attribute_t* attribute = ippFirstAttribute(response.get()); attribute;
       attribute = ippNextAttribute(response.get())) {
    const char* name = ippGetName(attribute);
    if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER || !name) {
      endQueue();
      continue;
    }
    if (std::strcmp(name, "printer-name") == 0)
      queue.Name = StringOf(attribute);
    else if (std::strcmp(name, "printer-info") == 0)
      queue.Description = StringOf(attribute);
  }
  endQueue();
  return queues;
}

// The name of the first queue whose aField equals aValue; empty when none does.
std::string QueueWhere(const std::vector<TQueue>& aQueues, std::string TQueue::*aField,
                       const std::string& aValue) {
  const auto found = std::find_if(aQueues.begin(), aQueues.end(),
                                  [&](const TQueue& aQueue) { return aQueue.*aField == aValue; });
  return found == aQueues.end() ? std::string() : found->Name;
}

// The default queue's name (the user's or the system's lpoptions, else the scheduler's default),
// empty when there is none.
std::string DefaultQueue(http_t* aConnection) {
  std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> dest(
      cupsGetNamedDest(aConnection, nullptr, nullptr),
      [](cups_dest_t* aDest) { cupsFreeDests(1, aDest); });
  return dest ? dest->name : "";
}

} // namespace

class TPrinter::TConnection {
public:
  TConnection()
      : fHttp(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           kConnectTimeoutMilliseconds, nullptr),
              httpClose) {
    if (!fHttp)
      throw TPrintError(std::string("The print system at \"") + cupsServer() +
                        "\" cannot be reached: " + cupsLastErrorString());
    httpSetTimeout(fHttp.get(), kAnswerTimeoutSeconds, nullptr, nullptr);
  }

  http_t* Get() const { return fHttp.get(); }

private:
  std::unique_ptr<http_t, decltype(&httpClose)> fHttp;
};

// One print's use of a connection: an idle one, else a new one. At most kMaxConnections are
// leased at a time, and a new one is opened only when none is idle, so no more are ever open.
// It goes back to the idle ones unless dropped.
class TPrinter::TLease {
public:
  explicit TLease(TPrinter& aPrinter) : fPrinter(aPrinter) {
    {
      std::unique_lock lock(fPrinter.fLock);
      fPrinter.fReturned.wait(lock, [this] { return fPrinter.fLeased < kMaxConnections; });
      ++fPrinter.fLeased;
      if (!fPrinter.fIdle.empty()) {
        fConnection = std::move(fPrinter.fIdle.back());
        fPrinter.fIdle.pop_back();
        return;
      }
    }
    try {
      Renew();
    } catch (...) {
      GiveBack(); // no destructor runs for a lease that was never made
      throw;
    }
  }
  ~TLease() { GiveBack(); }
  TLease(const TLease&) = delete;
  TLease& operator=(const TLease&) = delete;

  http_t* Get() const { return fConnection->Get(); }
  // A new connection in place of this one; throws when the scheduler cannot be reached.
  void Renew() {
    fConnection.reset();
    fConnection = std::make_unique<TConnection>();
  }
  // Whatever broke, the connection is not used again.
  void Drop() { fConnection.reset(); }

private:
  void GiveBack() {
    {
      std::lock_guard lock(fPrinter.fLock);
      if (fConnection)
        fPrinter.fIdle.push_back(std::move(fConnection));
      --fPrinter.fLeased;
    }
    fPrinter.fReturned.notify_one();
  }

  TPrinter& fPrinter;
  std::unique_ptr<TConnection> fConnection; // null only when dropped or not opened
};

TPrinter::TPrinter() = default;
TPrinter::~TPrinter() = default;

bool TPrinter::PrintPDF(const std::filesystem::path& aFile, const std::string& aPrinterName,
                        bool aFitToPage) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(aFile, error))
    throw TPrintError("The PDF file \"" + aFile.string() + "\" does not exist");
  if (!LoadsAsPDF(aFile))
    return false;

  TLease connection(*this);
  // The scheduler closes connections that idle long and forgets them when it restarts: a kept
  // connection that gives no answer is replaced once.
  std::optional<std::vector<TQueue>> queues = ListQueues(connection.Get());
  if (!queues) {
    connection.Renew();
    queues = ListQueues(connection.Get());
  }
  if (!queues) {
    const std::string reason = cupsLastErrorString();
    connection.Drop();
    throw TPrintError("The print system does not answer: " + reason);
  }

  std::string queue = QueueWhere(*queues, &TQueue::Name, aPrinterName);
  if (queue.empty())
    queue = QueueWhere(*queues, &TQueue::Description, aPrinterName);
  if (queue.empty())
    queue = DefaultQueue(connection.Get());
  if (queue.empty())
    throw TPrintError("No printer queue is named or described \"" + aPrinterName +
                      "\" and there is no default printer queue");

  cups_option_t* options = nullptr;
  int optionCount = 0;
  if (aFitToPage)
    optionCount = cupsAddOption("fit-to-page", "true", optionCount, &options);
  const std::string title = aFile.filename().string();
  const int job = cupsPrintFile2(connection.Get(), queue.c_str(), aFile.c_str(), title.c_str(),
                                 optionCount, options);
  cupsFreeOptions(optionCount, options);
  if (job == 0) {
    const std::string reason = cupsLastErrorString();
    connection.Drop();
    throw TPrintError("The printer queue \"" + queue + "\" did not accept the PDF file \"" +
                      aFile.string() + "\": " + reason);
  }
  return true;
}

} // namespace quillet::platform
