#include "nav/transport.h"

#include "nav/auth_scheme.h"
#include "nav/errors.h"
#include "nav/kerberos_tickets.h"
#include "text/ascii.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::nav {

namespace {

// An answer larger than this is not a screen of a handheld app.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;
constexpr long kUploadBufferBytes = 16 * 1024; // libcurl's smallest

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

struct TSlistDeleter {
  void operator()(curl_slist* aList) const { curl_slist_free_all(aList); }
};
using TCurlHeaders = std::unique_ptr<curl_slist, TSlistDeleter>;

void AddHeader(TCurlHeaders& aList, const std::string& aLine) {
  curl_slist* extended = curl_slist_append(aList.get(), aLine.c_str());
  if (!extended)
    throw THttpError(nfUnreachable, "Kein Speicher für die Anfrage an NAV.");
  aList.release();
  aList.reset(extended);
}

template <typename T> void SetOption(CURL* aHandle, CURLoption aOption, T aValue) {
  CURLcode code = curl_easy_setopt(aHandle, aOption, aValue);
  if (code != CURLE_OK)
    throw THttpError(nfUnreachable,
                     std::string("Die Verbindung zu NAV lässt sich nicht einrichten: ") +
                         curl_easy_strerror(code));
}

// One request and its answer on a connection. libcurl sends a request again by itself after an
// authentication challenge, and on a fresh connection when a kept one broke; for calls NAV must
// not run twice that is refused unless NAV's answer showed it did not run the call. Most calls
// go out with the body in the same piece as the head, and BeforeRequest sees every request
// start. With Digest, libcurl asks without the body first: there the body is handed to libcurl
// piece by piece, and sending it again goes through SeekBody.
struct TExchange {
  std::string_view Upload;
  std::size_t Offset = 0; // of the body handed to libcurl piece by piece
  bool Sent = false;      // a request with the body libcurl takes from memory has started
  bool Repeatable = true;
  bool Answered = false; // a response head arrived after the body last started going out
  long Status = 0;       // of the last response head
  std::vector<std::string> Challenges; // WWW-Authenticate values of the last response
  std::string Location;                // of the last response
  std::string Body;
  bool TooLarge = false;
  bool RepeatRefused = false;
};

size_t ReadBody(char* aBuffer, size_t aSize, size_t aCount, void* aUser) {
  auto* exchange = static_cast<TExchange*>(aUser);
  if (exchange->Offset == 0)
    exchange->Answered = false;
  size_t bytes = std::min(aSize * aCount, exchange->Upload.size() - exchange->Offset);
  std::memcpy(aBuffer, exchange->Upload.data() + exchange->Offset, bytes);
  exchange->Offset += bytes;
  return bytes;
}

int SeekBody(void* aUser, curl_off_t aOffset, int aOrigin) {
  auto* exchange = static_cast<TExchange*>(aUser);
  if (aOrigin != SEEK_SET || aOffset != 0)
    return CURL_SEEKFUNC_CANTSEEK;
  // A 401 answer means NAV did not run the call; anything else (no answer at all above all)
  // leaves open whether it did.
  bool sent = exchange->Offset > 0;
  bool refusedByNav = exchange->Answered && exchange->Status == 401;
  if (sent && !exchange->Repeatable && !refusedByNav) {
    exchange->RepeatRefused = true;
    return CURL_SEEKFUNC_FAIL;
  }
  exchange->Offset = 0;
  return CURL_SEEKFUNC_OK;
}

int BeforeRequest(void* aUser, char*, char*, int, int) {
  auto* exchange = static_cast<TExchange*>(aUser);
  bool refusedByNav = exchange->Answered && exchange->Status == 401;
  if (exchange->Sent && !exchange->Repeatable && !refusedByNav) {
    exchange->RepeatRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  exchange->Sent = !exchange->Upload.empty();
  exchange->Answered = false;
  return CURL_PREREQFUNC_OK;
}

// Whether NAV may have received the whole call: its body started going out and no 401 since
// said that NAV refused it. Whatever breaks afterwards (time-out, a dropped connection, an
// answer too large or unreadable) leaves open whether NAV ran it.
bool MayHaveReachedNav(std::string_view aBody, const TExchange& aExchange) {
  return !aBody.empty() && (aExchange.Offset > 0 || aExchange.Sent) &&
         !(aExchange.Answered && aExchange.Status == 401);
}

size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* exchange = static_cast<TExchange*>(aUser);
  size_t bytes = aSize * aCount;
  if (exchange->Body.size() + bytes > kMaxAnswerBytes) {
    exchange->TooLarge = true;
    return 0;
  }
  exchange->Body.append(aData, bytes);
  return bytes;
}

size_t ReadHeader(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* exchange = static_cast<TExchange*>(aUser);
  std::string_view line(aData, aSize * aCount);
  if (line.starts_with("HTTP/")) {
    auto blank = line.find(' ');
    exchange->Status = blank == std::string_view::npos ? 0 : std::atol(line.data() + blank + 1);
    exchange->Answered = true;
    exchange->Challenges.clear();
    exchange->Location.clear();
    exchange->Body.clear();
  } else if (text::StartsWithIgnoringCase(line, "WWW-Authenticate:")) {
    exchange->Challenges.emplace_back(Trimmed(line.substr(17)));
  } else if (text::StartsWithIgnoringCase(line, "Location:")) {
    exchange->Location = Trimmed(line.substr(9));
  }
  return aSize * aCount;
}

std::string HostOf(const std::string& aURL) {
  std::string origin = OriginOf(aURL);
  auto scheme = origin.find("://");
  return scheme == std::string::npos ? origin : origin.substr(scheme + 3);
}

// NAV's HTTPS certificate may also chain to the CAs of this file (added to the system's).
CURLcode AddCAFile(CURL*, void* aSslContext, void* aFile) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(aSslContext));
  if (X509_STORE_load_file(store, static_cast<const char*>(aFile)) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Why OpenSSL refused NAV's certificate, as an administrator acts on it.
std::string CertificateProblem(long aVerifyResult, const std::string& aCurlText) {
  switch (aVerifyResult) {
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
  case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
  case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
  case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
  case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    return "es stammt von einer unbekannten Zertifizierungsstelle (deren Zertifikat in NAVCAFile "
           "eintragen)";
  case X509_V_ERR_CERT_HAS_EXPIRED:
    return "es ist abgelaufen";
  case X509_V_ERR_CERT_NOT_YET_VALID:
    return "es ist noch nicht gültig";
  case X509_V_ERR_CERT_REVOKED:
    return "es ist widerrufen";
  case X509_V_ERR_HOSTNAME_MISMATCH:
    return "es ist für einen anderen Servernamen ausgestellt";
  default:
    break;
  }
  if (aCurlText.find("subject name") != std::string::npos ||
      aCurlText.find("does not match") != std::string::npos)
    return "es ist für einen anderen Servernamen ausgestellt";
  return aCurlText;
}

TAuthPolicy PolicyOf(const TSoapEndpoint& aEndpoint) {
  bool realm = aEndpoint.Kerberos && (!aEndpoint.Kerberos->Realm().empty() ||
                                      aEndpoint.Username.find('@') != std::string::npos);
  return {aEndpoint.Authentication, realm};
}

// One call to NAV: the connection, the scheme, and as many HTTP exchanges as the
// authentication needs.
class TSoapPost : public TAuthExchange {
public:
  TSoapPost(const TSoapEndpoint& aEndpoint, const std::string& aSoapAction,
            const std::string& aEnvelope)
      : fEndpoint(aEndpoint), fAction(aSoapAction), fEnvelope(aEnvelope),
        fOrigin(OriginOf(aEndpoint.URL)), fPolicy(PolicyOf(aEndpoint)),
        fSchemeKey(fOrigin + "\n" + std::to_string(static_cast<int>(fPolicy.Mode)) +
                   (fPolicy.RealmKnown ? "k" : "")),
        fConnections(aEndpoint.Connections ? aEndpoint.Connections
                                           : std::make_shared<TNavConnections>(false)) {}

  THttpAnswer Run() {
    fConnection = fConnections->Acquire(fOrigin, fEndpoint.Username, fEndpoint.Password);
    bool credentials = !fEndpoint.Username.empty() || !fEndpoint.Password.empty();
    TAuthScheme scheme = credentials ? fConnections->Scheme(fSchemeKey) : asNone;
    bool probed = false;
    if (scheme == asUnknown) {
      scheme = Probe();
      probed = true;
    }
    THttpAnswer answer = Send(scheme);
    if (answer.Status == 401 && !probed && credentials) {
      // NAV may have changed how it authenticates; a 401 means it did not run the call.
      std::optional<TAuthScheme> now = ChooseScheme(fChallenges, fPolicy);
      if (now && *now != scheme) {
        fConnections->RememberScheme(fSchemeKey, *now);
        answer = Send(*now);
      }
    }
    fConnections->Release(std::move(fConnection));
    return answer;
  }

private:
  // Asks NAV without credentials and with an empty body which scheme it wants.
  TAuthScheme Probe() {
    THttpAnswer answer = Perform({}, 0, {});
    TAuthScheme scheme = asNone;
    if (answer.Status == 401) {
      std::optional<TAuthScheme> chosen = ChooseScheme(fChallenges, fPolicy);
      if (!chosen)
        throw TAuthSchemeError(NoSchemeMessage(fChallenges, fPolicy), "(" + fEndpoint.URL + ")");
      scheme = *chosen;
    }
    fConnections->RememberScheme(fSchemeKey, scheme);
    return scheme;
  }

  THttpAnswer Send(TAuthScheme aScheme) {
    for (const TAuthSchemeEntry& entry : AuthSchemes())
      if (entry.Scheme == aScheme)
        return entry.Answer(*this);
    return Perform(fEnvelope, 0, {});
  }

  const std::vector<std::string>& Challenges() const override { return fChallenges; }
  const TSoapEndpoint& Endpoint() const override { return fEndpoint; }
  const std::string& Envelope() const override { return fEnvelope; }
  TNavConnection& Connection() override { return *fConnection; }

  // One HTTP exchange (libcurl may add its own for the authentication it was given).
  THttpAnswer Perform(std::string_view aBody, unsigned long aAuth,
                      const std::string& aAuthorization) override {
    CURL* curl = fConnection->Handle.get();
    curl_easy_reset(curl); // keeps the open connection
    TExchange exchange;
    exchange.Upload = aBody;
    exchange.Repeatable = fEndpoint.Repeatable;
    char errorText[CURL_ERROR_SIZE] = {};
    TCurlHeaders headers;
    AddHeader(headers, "Content-Type: text/xml; charset=utf-8");
    AddHeader(headers, "SOAPAction: \"" + fAction + "\"");
    // No "Expect: 100-continue" round trip before the body.
    AddHeader(headers, "Expect:");
    if (!aAuthorization.empty())
      AddHeader(headers, "Authorization: " + aAuthorization);

    SetOption(curl, CURLOPT_URL, fEndpoint.URL.c_str());
    SetOption(curl, CURLOPT_NOSIGNAL, 1L);
    SetOption(curl, CURLOPT_POST, 1L);
    SetOption(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aBody.size()));
    if ((aAuth & CURLAUTH_DIGEST) != 0) {
      SetOption(curl, CURLOPT_READFUNCTION, &ReadBody);
      SetOption(curl, CURLOPT_READDATA, &exchange);
      SetOption(curl, CURLOPT_SEEKFUNCTION, &SeekBody);
      SetOption(curl, CURLOPT_SEEKDATA, &exchange);
    } else {
      // The head and the body in one piece: a body read piece by piece would go out after the
      // head, a second packet NAV waits for.
      SetOption(curl, CURLOPT_POSTFIELDS, aBody.empty() ? "" : aBody.data());
      SetOption(curl, CURLOPT_PREREQFUNCTION, &BeforeRequest);
      SetOption(curl, CURLOPT_PREREQDATA, &exchange);
    }
    // libcurl allocates the upload buffer for every call and frees it afterwards; at its
    // default of 64 KB that costs the allocator a consolidation and a trim each time, while an
    // envelope rarely fills even the smallest buffer (larger ones go out in several pieces).
    SetOption(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    SetOption(curl, CURLOPT_HTTPHEADER, headers.get());
    SetOption(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    SetOption(curl, CURLOPT_WRITEDATA, &exchange);
    SetOption(curl, CURLOPT_HEADERFUNCTION, &ReadHeader);
    SetOption(curl, CURLOPT_HEADERDATA, &exchange);
    SetOption(curl, CURLOPT_ERRORBUFFER, errorText);
    SetOption(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fEndpoint.ConnectTimeout.count()));
    SetOption(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(fEndpoint.Timeout.count()));
    // A connection idle longer than the pool keeps it is not used again (NAV may have closed it).
    SetOption(
        curl, CURLOPT_MAXAGE_CONN,
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(fConnections->IdleTime()).count()));
    if (!fEndpoint.CAFile.empty()) {
      SetOption(curl, CURLOPT_SSL_CTX_FUNCTION, &AddCAFile);
      SetOption(curl, CURLOPT_SSL_CTX_DATA, const_cast<char*>(fEndpoint.CAFile.c_str()));
    }
    if (aAuth != 0) {
      SetOption(curl, CURLOPT_HTTPAUTH, static_cast<long>(aAuth));
      SetOption(curl, CURLOPT_USERNAME, fEndpoint.Username.c_str());
      SetOption(curl, CURLOPT_PASSWORD, fEndpoint.Password.c_str());
    }

    CURLcode code = curl_easy_perform(curl);
    fChallenges = std::move(exchange.Challenges);
    try {
      if (exchange.TooLarge)
        throw THttpError(nfUnreachable, "Die Antwort von NAV ist zu groß.",
                         "(" + fEndpoint.URL + ")");
      if (code != CURLE_OK)
        Fail(curl, code, errorText, exchange);
    } catch (TNavError& error) {
      if (!fEndpoint.Repeatable && MayHaveReachedNav(aBody, exchange))
        error.MarkOutcomeUnknown();
      throw;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return THttpAnswer{status, std::move(exchange.Body), fEndpoint.URL,
                       std::move(exchange.Location)};
  }

  [[noreturn]] void Fail(CURL* aCurl, CURLcode aCode, const char* aErrorText,
                         const TExchange& aExchange) {
    std::string reason = aErrorText[0] ? aErrorText : curl_easy_strerror(aCode);
    const std::string& url = fEndpoint.URL;
    const std::string detail = "(" + url + ": " + reason + ")";
    if (aExchange.RepeatRefused)
      throw THttpError(nfInterrupted,
                       "Die Verbindung zu NAV ist abgebrochen, nachdem die Eingabe gesendet war. "
                       "Ob NAV sie ausgeführt hat, ist unbekannt; bitte das Ergebnis prüfen.",
                       detail);
    if (aCode == CURLE_OPERATION_TIMEDOUT)
      throw THttpError(nfTimeout, "NAV antwortet nicht rechtzeitig.", detail);
    if (aCode == CURLE_PEER_FAILED_VERIFICATION || aCode == CURLE_SSL_CACERT_BADFILE ||
        aCode == CURLE_SSL_CONNECT_ERROR || aCode == CURLE_SSL_CERTPROBLEM) {
      if (aCode == CURLE_SSL_CACERT_BADFILE)
        throw THttpError(nfCertificate, "Die CA-Datei für NAV (NAVCAFile) lässt sich nicht lesen.",
                         "(" + fEndpoint.CAFile + ")");
      long verify = 0;
      curl_easy_getinfo(aCurl, CURLINFO_SSL_VERIFYRESULT, &verify);
      // A handshake that broke off before any certificate was judged is no certificate's fault:
      // most often the address says HTTPS where the NAV service speaks plain HTTP.
      if (aCode == CURLE_SSL_CONNECT_ERROR &&
          (verify == X509_V_OK || verify == X509_V_ERR_UNSPECIFIED))
        throw THttpError(nfUnreachable,
                         "NAV ist nicht erreichbar (" + url +
                             "): die HTTPS-Verbindung kommt nicht zustande (" + reason +
                             "); spricht der NAV-Dienst an dieser Adresse kein HTTPS, "
                             "NAVWebserviceURI mit http:// schreiben.");
      throw THttpError(nfCertificate,
                       "Das HTTPS-Zertifikat des NAV-Servers " + HostOf(url) +
                           " wird nicht anerkannt: " + CertificateProblem(verify, reason) + ".",
                       detail);
    }
    if (aCode == CURLE_URL_MALFORMAT && url.find(' ') != std::string::npos)
      reason += " (Leerzeichen in der Adresse, etwa im Mandantennamen, als %20 schreiben)";
    throw THttpError(nfUnreachable, "NAV ist nicht erreichbar (" + url + "): " + reason);
  }

  const TSoapEndpoint& fEndpoint;
  const std::string& fAction;
  const std::string& fEnvelope;
  const std::string fOrigin;
  const TAuthPolicy fPolicy;
  // The scheme NAV asked for is remembered per origin and policy: one user's name may carry a
  // realm where another's has none.
  const std::string fSchemeKey;
  std::shared_ptr<TNavConnections> fConnections;
  std::unique_ptr<TNavConnection> fConnection;
  std::vector<std::string> fChallenges; // of the last answer
};

bool EndsWith(const std::string& aText, std::string_view aSuffix) {
  return aText.size() >= aSuffix.size() &&
         aText.compare(aText.size() - aSuffix.size(), aSuffix.size(), aSuffix) == 0;
}

} // namespace

THttpAnswer PostSoap(const TSoapEndpoint& aEndpoint, const std::string& aSoapAction,
                     const std::string& aEnvelope) {
  EnsureCurlLibrary();
  return TSoapPost(aEndpoint, aSoapAction, aEnvelope).Run();
}

TSoapCall SoapCallTo(TSoapEndpoint aEndpoint) {
  return [endpoint = std::move(aEndpoint)](const std::string& aSoapAction,
                                           const std::string& aEnvelope) {
    TSoapEndpoint call = endpoint;
    // A step of an app changes NAV's state, and a repeated SessionInit opens a second session.
    call.Repeatable =
        !EndsWith(aSoapAction, ":AppRequest") && !EndsWith(aSoapAction, ":SessionInit");
    return PostSoap(call, aSoapAction, aEnvelope);
  };
}

} // namespace quillet::nav
