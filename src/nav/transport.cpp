#include "nav/transport.h"

#include "nav/errors.h"

#include <curl/curl.h>

#include <memory>

namespace quillet::nav {

namespace {

// An answer larger than this is not a screen of a handheld app.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

// libcurl's process-wide initialisation, done once before the first handle.
class TCurlLibrary {
public:
  TCurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~TCurlLibrary() { curl_global_cleanup(); }
  TCurlLibrary(const TCurlLibrary&) = delete;
  TCurlLibrary& operator=(const TCurlLibrary&) = delete;
};

void EnsureCurlLibrary() {
  static TCurlLibrary library;
}

struct TCurlDeleter {
  void operator()(CURL* aHandle) const { curl_easy_cleanup(aHandle); }
};
struct TSlistDeleter {
  void operator()(curl_slist* aList) const { curl_slist_free_all(aList); }
};
using TCurlHandle = std::unique_ptr<CURL, TCurlDeleter>;
using TCurlHeaders = std::unique_ptr<curl_slist, TSlistDeleter>;

struct TBodySink {
  std::string Body;
  bool TooLarge = false;
};

size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* sink = static_cast<TBodySink*>(aUser);
  size_t bytes = aSize * aCount;
  if (sink->Body.size() + bytes > kMaxAnswerBytes) {
    sink->TooLarge = true;
    return 0;
  }
  sink->Body.append(aData, bytes);
  return bytes;
}

void AddHeader(TCurlHeaders& aList, const std::string& aLine) {
  curl_slist* extended = curl_slist_append(aList.get(), aLine.c_str());
  if (!extended)
    throw THttpError(0, "Kein Speicher für die Anfrage an NAV.");
  aList.release();
  aList.reset(extended);
}

template <typename T> void SetOption(CURL* aHandle, CURLoption aOption, T aValue) {
  CURLcode code = curl_easy_setopt(aHandle, aOption, aValue);
  if (code != CURLE_OK)
    throw THttpError(0, std::string("Die Verbindung zu NAV lässt sich nicht einrichten: ") +
                            curl_easy_strerror(code));
}

} // namespace

THttpAnswer PostSoap(const TSoapEndpoint& aEndpoint, const std::string& aSoapAction,
                     const std::string& aEnvelope) {
  EnsureCurlLibrary();
  // Everything the handle points to is declared before it, so it outlives the handle.
  TBodySink sink;
  char errorText[CURL_ERROR_SIZE] = {};
  TCurlHeaders headers;
  AddHeader(headers, "Content-Type: text/xml; charset=utf-8");
  AddHeader(headers, "SOAPAction: \"" + aSoapAction + "\"");
  // No "Expect: 100-continue" round trip before the body.
  AddHeader(headers, "Expect:");

  TCurlHandle handle(curl_easy_init());
  if (!handle)
    throw THttpError(0, "Die Verbindung zu NAV lässt sich nicht einrichten.");
  CURL* curl = handle.get();
  SetOption(curl, CURLOPT_URL, aEndpoint.URL.c_str());
  SetOption(curl, CURLOPT_NOSIGNAL, 1L);
  SetOption(curl, CURLOPT_POST, 1L);
  SetOption(curl, CURLOPT_POSTFIELDS, aEnvelope.c_str());
  SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aEnvelope.size()));
  SetOption(curl, CURLOPT_HTTPHEADER, headers.get());
  SetOption(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  SetOption(curl, CURLOPT_WRITEDATA, &sink);
  SetOption(curl, CURLOPT_ERRORBUFFER, errorText);
  SetOption(curl, CURLOPT_FORBID_REUSE, 1L);
  SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aEndpoint.ConnectTimeout.count()));
  SetOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(aEndpoint.Timeout.count()));
  if (!aEndpoint.Username.empty() || !aEndpoint.Password.empty()) {
    SetOption(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    SetOption(curl, CURLOPT_USERNAME, aEndpoint.Username.c_str());
    SetOption(curl, CURLOPT_PASSWORD, aEndpoint.Password.c_str());
  }

  CURLcode code = curl_easy_perform(curl);
  if (sink.TooLarge)
    throw THttpError(0, "Die Antwort von NAV ist zu groß.");
  if (code != CURLE_OK) {
    std::string reason = errorText[0] ? errorText : curl_easy_strerror(code);
    if (code == CURLE_URL_MALFORMAT && aEndpoint.URL.find(' ') != std::string::npos)
      reason += " (Leerzeichen in der Adresse, etwa im Mandantennamen, als %20 schreiben)";
    throw THttpError(0, "NAV ist nicht erreichbar (" + aEndpoint.URL + "): " + reason,
                     code == CURLE_OPERATION_TIMEDOUT);
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return THttpAnswer{status, std::move(sink.Body)};
}

TSoapCall SoapCallTo(TSoapEndpoint aEndpoint) {
  return [endpoint = std::move(aEndpoint)](const std::string& aSoapAction,
                                           const std::string& aEnvelope) {
    return PostSoap(endpoint, aSoapAction, aEnvelope);
  };
}

} // namespace quillet::nav
