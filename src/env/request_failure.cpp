#include "env/request_failure.h"

#include "config/folders.h"
#include "env/environment.h"
#include "env/session.h"
#include "http/request.h"
#include "media/qr_code.h"
#include "nav/errors.h"
#include "platform/printer.h"
#include "render/print_path_map.h"

namespace quillet::env {

namespace {

// Appended to a finished sentence, hence the leading blank. The certificate, login and
// unknown-outcome texts leave it out.
constexpr const char* kRetryOrAdministrator =
    " Bitte erneut versuchen; besteht der Fehler weiter, den Administrator verständigen.";

// What the terminal is shown of a failed NAV call, by its kind.
std::string NavText(const nav::TNavError& aError) {
  switch (aError.Kind()) {
  case nav::nfFault:
  case nav::nfSessionLost:
  // The user has to know that the step may have been booked: its own text says so.
  case nav::nfInterrupted:
  // These name no address: which field holds an impossible character, or that NAV takes only
  // Kerberos.
  case nav::nfValue:
  case nav::nfAuthentication:
    return aError.what();
  case nav::nfTimeout:
    return std::string("NAV antwortet nicht rechtzeitig.") + kRetryOrAdministrator;
  case nav::nfCertificate:
    return "Das HTTPS-Zertifikat des NAV-Servers wird nicht anerkannt. Bitte den Administrator "
           "verständigen.";
  case nav::nfUnreachable:
    return std::string("NAV ist nicht erreichbar.") + kRetryOrAdministrator;
  case nav::nfCredentialsRefused:
    return "NAV hat die Anmeldedaten abgelehnt. Bitte neu anmelden.";
  case nav::nfHttpStatus:
    return std::string("NAV hat die Anfrage mit einem Fehler beantwortet.") + kRetryOrAdministrator;
  case nav::nfUnreadable:
    return std::string("Die Antwort von NAV ist nicht verwendbar.") + kRetryOrAdministrator;
  }
  return std::string("Die Anfrage an NAV ist fehlgeschlagen.") + kRetryOrAdministrator;
}

// A call NAV must not run twice failed after its request went out: the user has to know that
// it may have been booked, and must not simply send it again.
std::string OutcomeUnknownText(nav::TNavFailure aKind) {
  constexpr const char* kUnknown =
      " Ob NAV sie ausgeführt hat, ist unbekannt; bitte das Ergebnis prüfen.";
  switch (aKind) {
  case nav::nfTimeout:
    return std::string("NAV hat nicht rechtzeitig geantwortet, nachdem die Eingabe gesendet war.") +
           kUnknown;
  case nav::nfUnreachable:
  case nav::nfInterrupted:
  case nav::nfCertificate:
    return std::string("Die Verbindung zu NAV ist abgebrochen, nachdem die Eingabe gesendet war.") +
           kUnknown;
  case nav::nfAuthentication:
    // The one answer an authentication rejects after the call went out: NAV's Kerberos token
    // that does not show the answer to be NAV's.
    return std::string("Die Antwort von NAV auf die gesendete Eingabe lässt sich nicht als die des "
                       "NAV-Dienstes bestätigen (Kerberos).") +
           kUnknown;
  case nav::nfHttpStatus:
  case nav::nfCredentialsRefused:
  case nav::nfFault:
  case nav::nfSessionLost:
  case nav::nfUnreadable:
  case nav::nfValue:
    break;
  }
  return std::string("Die Antwort von NAV auf die gesendete Eingabe ist nicht lesbar.") + kUnknown;
}

} // namespace

std::string TerminalText(const std::exception& aError) {
  if (const auto* navError = dynamic_cast<const nav::TNavError*>(&aError))
    return navError->OutcomeUnknown() ? OutcomeUnknownText(navError->Kind()) : NavText(*navError);
  if (dynamic_cast<const render::TPrintPathError*>(&aError))
    return "Der Ausdruck ist nicht möglich: NAV nennt die PDF-Datei mit einem Windows-Pfad, den "
           "die Einstellung PrintPathMap nicht zuordnet. Bitte den Administrator verständigen.";
  if (dynamic_cast<const platform::TPrintError*>(&aError))
    return "Der Ausdruck ist nicht möglich. Bitte den Drucker prüfen; besteht der Fehler weiter, "
           "den Administrator verständigen.";
  if (dynamic_cast<const media::TQRCodeTooLongError*>(&aError))
    return "Der Text ist für einen QR-Code zu lang. Bitte einen kürzeren Text "
           "eingeben.";
  if (dynamic_cast<const TSessionSaveError*>(&aError) ||
      dynamic_cast<const config::TFolderError*>(&aError))
    return "Die Sitzung lässt sich auf dem Server nicht speichern. Bitte den Administrator "
           "verständigen.";
  return std::string("Die Anfrage lässt sich nicht ausführen.") + kRetryOrAdministrator;
}

std::string ReportFailure(const TEnvironmentRequest& aRequest, const std::exception& aError) {
  // Both the pointer and the function behind it may be empty, and calling an empty std::function
  // throws. A request without Environment or IdInfo is still logged, with empty texts in their
  // place.
  if (aRequest.FailureLog && *aRequest.FailureLog) {
    const std::string code = aRequest.Environment ? aRequest.Environment->Code : std::string();
    const std::string path = aRequest.IdInfo ? aRequest.IdInfo->URI : std::string();
    // A NAV error is logged with its Detail() rather than the what() that some terminal texts
    // show.
    const auto* navError = dynamic_cast<const nav::TNavError*>(&aError);
    (*aRequest.FailureLog)(code, path, navError ? navError->Detail() : aError.what());
  }
  return TerminalText(aError);
}

} // namespace quillet::env
