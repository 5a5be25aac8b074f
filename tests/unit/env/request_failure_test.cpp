/*
 * Checks what a terminal gets to read when a request fails and what goes to the log instead.
 * TerminalText picks a German text by the type of the exception, by the kind of failure it carries
 * and, for NAV errors, by whether the outcome was marked as unknown. ReportFailure returns that
 * same text and passes the full detail to the log function of the request. The tests raise the
 * errors with messages full of addresses, paths and names and look for what comes through.
 */
#include "env/request_failure.h"

#include "config/folders.h"
#include "env/environment.h"
#include "env/session.h"
#include "http/request.h"
#include "media/qr_code.h"
#include "nav/errors.h"
#include "platform/printer.h"
#include "render/print_path_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace quillet;
using ::testing::HasSubstr;
using ::testing::Not;

// Messages as the failing units write them, with the details a terminal must not see.
TEST(RequestFailureTest, TerminalsSeeGermanTextsWithoutInternalDetails) {
  const std::string temp = "/tmp/Fennick/QUILLET/";
  const std::string nav = "http://nav-server:7047/DynamicsNAV/WS/";
  // Held by pointer to the base class, so that each error keeps its own type, which TerminalText
  // needs. Copies in an array of std::exception would lose both type and message.
  const std::shared_ptr<const std::exception> cases[] = {
      std::make_shared<nav::THttpError>(0, "NAV ist nicht erreichbar (" + nav + "): timeout"),
      std::make_shared<nav::THttpError>(401, "NAV antwortet mit HTTP-Status 401 (" + nav + ")"),
      std::make_shared<nav::THttpError>(500, "NAV antwortet mit HTTP-Status 500 (" + nav + ")"),
      std::make_shared<nav::TParseError>("NAV returned an unusable session identifier"),
      std::make_shared<platform::TPrintError>("The PDF file \"" + temp + "x.pdf\" does not exist"),
      std::make_shared<platform::TPrintError>(
          "No printer queue is named or described \"Lager9\" and there is no default queue"),
      std::make_shared<env::TSessionSaveError>("Cannot save the session file " + temp +
                                               "Sessions-LAGER.ini: Permission denied"),
      std::make_shared<config::TFolderError>("The temporary folder \"" + temp +
                                             "\" belongs to another user (uid 0)"),
      std::make_shared<std::runtime_error>("The template \"/opt/quillet/Resources/x\" is bad"),
      std::make_shared<nav::THttpError>(nav::nfTimeout, "NAV antwortet nicht rechtzeitig.",
                                        "(" + nav + ": Operation timed out)"),
      std::make_shared<nav::THttpError>(
          nav::nfCertificate,
          "Das HTTPS-Zertifikat des NAV-Servers nav-server wird nicht anerkannt: abgelaufen.",
          "(" + nav + ")"),
      std::make_shared<media::TQRCodeTooLongError>(
          "The text is too long for a QR code (3000 bytes)"),
      std::make_shared<render::TPrintPathError>(
          "Der Druckpfad \"\\\\navsrv\\pdf\\x.pdf\" ist ein Windows-Pfad ohne Zuordnung."),
  };
  for (const auto& error : cases) {
    const std::string text = env::TerminalText(*error);
    // A single slash is enough to fail, which covers the URLs as well as the file paths in the
    // messages above.
    EXPECT_THAT(text, Not(HasSubstr("/"))) << error->what();
    EXPECT_THAT(text, Not(HasSubstr("nav-server"))) << error->what();
    EXPECT_THAT(text, Not(HasSubstr("Lager9"))) << error->what();
    // German, and it says what to do.
    EXPECT_THAT(text, HasSubstr("Bitte")) << error->what();
    // Shows that no English message was passed on as it came.
    EXPECT_THAT(text, Not(HasSubstr("the "))) << error->what();
  }
}

// These texts are written for the terminal and name no address; the step that may have run
// must say so.
TEST(RequestFailureTest, NavClientTextsMadeForTheTerminalReachIt) {
  // The second argument is the text for the terminal, the third a detail in brackets that may hold
  // addresses. The comparison with what() below shows that what() returns the text without the
  // detail.
  const nav::THttpError interrupted(nav::nfInterrupted, "Ob NAV sie ausgeführt hat, ist unbekannt.",
                                    "(http://nav:7047/: Empty reply)");
  const nav::TValueError value("Die Eingabe im Feld \"menge\" enthält das Zeichen 0x00.");
  const nav::TAuthSchemeError kerberos("NAV nimmt nur Kerberos-Anmeldungen an.", "(http://nav/)");
  for (const nav::TNavError* error :
       std::initializer_list<const nav::TNavError*>{&interrupted, &value, &kerberos})
    EXPECT_EQ(env::TerminalText(*error), error->what());
}

TEST(RequestFailureTest, NavFaultsReachTheTerminalAsNavSentThem) {
  // The text is written in NAV for the user and passes unchanged; the fault code given as the
  // second argument does not appear.
  const nav::TRemoteError fault("Der Auftrag B-9999 existiert nicht.", "a:Microsoft.Dynamics");
  EXPECT_EQ(env::TerminalText(fault), "Der Auftrag B-9999 existiert nicht.");
}

// Every kind of NAV failure, raised as its raiser does, and the text the terminal gets for it:
// as it stands, and when the call NAV must not run twice may have reached NAV.
TEST(RequestFailureTest, EachKindOfNavFailureHasItsText) {
  // Starts with a blank because it is appended to a sentence, as is the next one.
  const std::string retry =
      " Bitte erneut versuchen; besteht der Fehler weiter, den Administrator verständigen.";
  // Takes the place of the advice to try again. When NAV may have carried out the input, repeating
  // it could book it twice, so the user is told to check the result.
  const std::string unknown =
      " Ob NAV sie ausgeführt hat, ist unbekannt; bitte das Ergebnis prüfen.";
  const std::string lostAnswer =
      "Die Antwort von NAV auf die gesendete Eingabe ist nicht lesbar." + unknown;
  const std::string broken =
      "Die Verbindung zu NAV ist abgebrochen, nachdem die Eingabe gesendet war." + unknown;
  // Only an answer's Kerberos token is checked after the call went out.
  const std::string unconfirmed = "Die Antwort von NAV auf die gesendete Eingabe lässt sich nicht "
                                  "als die des NAV-Dienstes bestätigen (Kerberos)." +
                                  unknown;
  // Written out because the interrupted case throws it as its own message. It is the same text as
  // broken, so marking the outcome as unknown changes nothing for that case.
  const std::string interruptedText =
      "Die Verbindung zu NAV ist abgebrochen, nachdem die Eingabe gesendet war. Ob NAV sie "
      "ausgeführt hat, ist unbekannt; bitte das Ergebnis prüfen.";
  // Raise throws the error, Text is expected for it as it stands, and TextOutcomeUnknown after it
  // was marked.
  const struct {
    const char* Name;
    std::function<void()> Raise;
    std::string Text;
    std::string TextOutcomeUnknown;
  } cases[] = {
      {"unreachable",
       [] {
         // This message holds the address, so the terminal gets a fixed sentence instead of it.
         throw nav::THttpError(nav::nfUnreachable,
                               "NAV ist nicht erreichbar (http://nav:7047/): Connection refused");
       },
       "NAV ist nicht erreichbar." + retry, broken},
      {"answer too large",
       [] {
         // An answer that is too large has the same kind as an unreachable server, and the
         // terminal text follows the kind, not the message.
         throw nav::THttpError(nav::nfUnreachable, "Die Antwort von NAV ist zu groß.",
                               "(http://nav:7047/)");
       },
       "NAV ist nicht erreichbar." + retry, broken},
      {"time-out",
       [] {
         // The one kind with its own wording for an unknown outcome, because here the connection
         // did not break but NAV was too slow.
         throw nav::THttpError(nav::nfTimeout, "NAV antwortet nicht rechtzeitig.",
                               "(http://nav:7047/: Operation timed out)");
       },
       "NAV antwortet nicht rechtzeitig." + retry,
       "NAV hat nicht rechtzeitig geantwortet, nachdem die Eingabe gesendet war." + unknown},
      {"interrupted",
       [&] { throw nav::THttpError(nav::nfInterrupted, interruptedText, "(http://nav:7047/)"); },
       interruptedText, broken},
      {"certificate",
       [] {
         // The message names the server, and the expected text leaves that name out. Trying again
         // would not help against a bad certificate, so the user is sent to the administrator.
         throw nav::THttpError(nav::nfCertificate,
                               "Das HTTPS-Zertifikat des NAV-Servers nav wird nicht anerkannt: "
                               "abgelaufen.",
                               "(http://nav:7047/)");
       },
       "Das HTTPS-Zertifikat des NAV-Servers wird nicht anerkannt. Bitte den Administrator "
       "verständigen.",
       broken},
      {"HTTP status",
       [] { throw nav::THttpError(500, "NAV antwortet mit HTTP-Status 500 (interner Fehler)."); },
       "NAV hat die Anfrage mit einem Fehler beantwortet." + retry, lostAnswer},
      {"credentials refused by NAV",
       [] { throw nav::THttpError(401, "NAV antwortet mit HTTP-Status 401."); },
       "NAV hat die Anmeldedaten abgelehnt. Bitte neu anmelden.", lostAnswer},
      {"credentials refused by the KDC",
       [] { throw nav::THttpError(401, "Anmeldedaten fehlerhaft.", "(Kerberos, anna@LAGER)"); },
       "NAV hat die Anmeldedaten abgelehnt. Bitte neu anmelden.", lostAnswer},
      {"authentication scheme",
       [] {
         // This text and the Kerberos one below pass unchanged at first. Once the outcome is
         // unknown they give way to unconfirmed, since the input was already sent and just the
         // origin of the answer is in doubt.
         throw nav::TAuthSchemeError("NAV nimmt nur Kerberos-Anmeldungen an.", "(http://nav/)");
       },
       "NAV nimmt nur Kerberos-Anmeldungen an.", unconfirmed},
      {"Kerberos",
       [] {
         throw nav::TKerberosError("Die Kerberos-Anmeldung ist fehlgeschlagen.", "(HTTP/nav)");
       },
       "Die Kerberos-Anmeldung ist fehlgeschlagen.", unconfirmed},
      {"fault", [] { throw nav::TRemoteError("Der Auftrag B-9999 existiert nicht.", "a:Dialog"); },
       "Der Auftrag B-9999 existiert nicht.", lostAnswer},
      {"lost session", [] { throw nav::TRemoteError("Sitzung {8A} ist unbekannt.", "a:Dialog"); },
       "Sitzung {8A} ist unbekannt.", lostAnswer},
      {"unreadable", [] { throw nav::TParseError("Die Antwort von NAV ist kein SOAP-Umschlag."); },
       "Die Antwort von NAV ist nicht verwendbar." + retry, lostAnswer},
      {"value",
       [] { throw nav::TValueError("Die Eingabe im Feld \"menge\" enthält das Zeichen 0x00."); },
       "Die Eingabe im Feld \"menge\" enthält das Zeichen 0x00.", lostAnswer},
  };
  for (const auto& c : cases) {
    try {
      c.Raise();
      // Reached when Raise returns without throwing; it ends the whole test, not just this case.
      FAIL() << c.Name;
    } catch (nav::TNavError& error) {
      // Has to come before the mark, since MarkOutcomeUnknown changes the error itself. For the
      // same reason the error is caught by a reference that is not const.
      EXPECT_EQ(env::TerminalText(error), c.Text) << c.Name;
      error.MarkOutcomeUnknown();
      EXPECT_EQ(env::TerminalText(error), c.TextOutcomeUnknown) << c.Name;
    }
  }
}

TEST(RequestFailureTest, TheDetailGoesToTheLogWithEnvironmentAndPath) {
  std::vector<std::string> logged;
  // The arguments are views, so they are copied into strings before they are kept. The function is
  // a named object because the request stores its address, which has to stay valid while failures
  // are reported.
  const env::TFailureLog log = [&logged](std::string_view aCode, std::string_view aPath,
                                         std::string_view aDetail) {
    logged.push_back(std::string(aCode) + "|" + std::string(aPath) + "|" + std::string(aDetail));
  };
  http::TRequest http;
  http.URI = "/LAGER/WE/";
  env::TEnvironmentRequest request;
  request.IdInfo = &http;
  request.FailureLog = &log;
  const nav::THttpError error(0, "NAV ist nicht erreichbar (http://nav:7047/): timeout");
  // The caller gets the text for the terminal, while the message with the address goes to the log.
  EXPECT_EQ(env::ReportFailure(request, error), env::TerminalText(error));
  // Nothing stands before the first bar, because the request was given no environment and so has
  // no code to log.
  EXPECT_EQ(logged, std::vector<std::string>{
                        "|/LAGER/WE/|NAV ist nicht erreichbar (http://nav:7047/): timeout"});
  // A NAV error's detail for the log follows its message.
  const nav::THttpError timeout(nav::nfTimeout, "NAV antwortet nicht rechtzeitig.",
                                "(http://nav:7047/: Operation timed out)");
  // Message and detail are joined with a blank in the log, although what() returns the message
  // alone.
  env::ReportFailure(request, timeout);
  EXPECT_EQ(logged.back(), "|/LAGER/WE/|NAV antwortet nicht rechtzeitig. (http://nav:7047/: "
                           "Operation timed out)");
}

} // namespace
