/*
 * Checks how a failure is divided between the user at a terminal and the log. TerminalText
 * replaces messages that carry paths, hosts or printer names with a German text, and passes on
 * those already worded for the user. ReportFailure returns that same text and hands the full
 * detail, with environment code and path, to the callback the request points to.
 */
#include "env/request_failure.h"

#include "config/folders.h"
#include "env/environment.h"
#include "env/session.h"
#include "http/request.h"
#include "nav/errors.h"
#include "platform/printer.h"
#include "render/print_path_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  // Pointers to the base class keep the real type of each error, which copies into an array of
  // std::exception would lose. TerminalText therefore gets them as a handler for std::exception
  // would.
  const std::shared_ptr<const std::exception> cases[] = {
      std::make_shared<nav::THttpError>(0, "NAV ist nicht erreichbar (" + nav + "): timeout"),
      std::make_shared<nav::THttpError>(401, "NAV antwortet mit HTTP-Status 401 (" + nav + ")"),
      std::make_shared<nav::THttpError>(500, "NAV antwortet mit HTTP-Status 500 (" + nav + ")"),
      std::make_shared<nav::TParseError>("NAV returned an unusable session identifier"),
      std::make_shared<platform::EPrintError>("The PDF file \"" + temp + "x.pdf\" does not exist"),
      std::make_shared<platform::EPrintError>(
          "No printer queue is named or described \"Lager9\" and there is no default queue"),
      std::make_shared<env::TSessionSaveError>("Cannot save the session file " + temp +
                                               "Sessions-LAGER.ini: Permission denied"),
      std::make_shared<config::TFolderError>("The temporary folder \"" + temp +
                                             "\" belongs to another user (uid 0)"),
      std::make_shared<std::runtime_error>("The template \"/opt/quillet/Resources/x\" is bad"),
      std::make_shared<nav::THttpError>(0, "NAV antwortet nicht rechtzeitig.", nav::tfTimeout,
                                        "(" + nav + ": Operation timed out)"),
      std::make_shared<nav::THttpError>(
          0, "Das HTTPS-Zertifikat des NAV-Servers nav-server wird nicht anerkannt: abgelaufen.",
          nav::tfCertificate, "(" + nav + ")"),
      std::make_shared<render::TPrintPathError>(
          "Der Druckpfad \"\\\\navsrv\\pdf\\x.pdf\" ist ein Windows-Pfad ohne Zuordnung."),
  };
  for (const auto& error : cases) {
    const std::string text = env::TerminalText(*error);
    // A slash occurs in folder names and in addresses alike, so this one check covers both.
    EXPECT_THAT(text, Not(HasSubstr("/"))) << error->what();
    EXPECT_THAT(text, Not(HasSubstr("nav-server"))) << error->what();
    EXPECT_THAT(text, Not(HasSubstr("Lager9"))) << error->what();
    // German, and it says what to do.
    EXPECT_THAT(text, HasSubstr("Bitte")) << error->what();
    // English wording that slipped through shows up by its article. The space after it keeps a
    // German word such as "Apotheke" from matching.
    EXPECT_THAT(text, Not(HasSubstr("the "))) << error->what();
  }
}

// These texts are written for the terminal and name no address; the step that may have run
// must say so.
TEST(RequestFailureTest, NavClientTextsMadeForTheTerminalReachIt) {
  const nav::THttpError interrupted(0, "Ob NAV sie ausgeführt hat, ist unbekannt.",
                                    nav::tfInterrupted, "(http://nav:7047/: Empty reply)");
  const nav::TValueError value("Die Eingabe im Feld \"menge\" enthält das Zeichen 0x00.");
  const nav::TAuthSchemeError kerberos("NAV nimmt nur Kerberos-Anmeldungen an.", "(http://nav/)");
  // The three errors have different types, so the list names the common base pointer; the compiler
  // could not deduce one from the mixed addresses.
  for (const nav::TNavError* error :
       std::initializer_list<const nav::TNavError*>{&interrupted, &value, &kerberos})
    EXPECT_EQ(env::TerminalText(*error), error->what());
}

TEST(RequestFailureTest, NavFaultsReachTheTerminalAsNavSentThem) {
  // The second argument of the fault must not appear in the text: the comparison is for equality,
  // so an appended detail would fail it.
  const nav::TRemoteError fault("Der Auftrag B-9999 existiert nicht.", "a:Microsoft.Dynamics");
  EXPECT_EQ(env::TerminalText(fault), "Der Auftrag B-9999 existiert nicht.");
}

TEST(RequestFailureTest, TheDetailGoesToTheLogWithEnvironmentAndPath) {
  std::vector<std::string> logged;
  // The callback joins code, path and detail with bars, so one comparison checks all three and
  // their order.
  const env::TFailureLog log = [&logged](std::string_view aCode, std::string_view aPath,
                                         std::string_view aDetail) {
    logged.push_back(std::string(aCode) + "|" + std::string(aPath) + "|" + std::string(aDetail));
  };
  http::TRequest http;
  http.URI = "/LAGER/WE/";
  // The request keeps only pointers to http and log, so both must outlive the calls below. No
  // environment is set, so the code arrives empty and the expected entries start with a bar.
  env::TEnvironmentRequest request;
  request.IdInfo = &http;
  request.FailureLog = &log;
  const nav::THttpError error(0, "NAV ist nicht erreichbar (http://nav:7047/): timeout");
  // The returned text is for the terminal and must not depend on whether a log is attached.
  EXPECT_EQ(env::ReportFailure(request, error), env::TerminalText(error));
  // Comparing the whole vector also proves that one failure writes one entry, not several.
  EXPECT_EQ(logged, std::vector<std::string>{
                        "|/LAGER/WE/|NAV ist nicht erreichbar (http://nav:7047/): timeout"});
  // A NAV error's detail for the log follows its message.
  const nav::THttpError timeout(0, "NAV antwortet nicht rechtzeitig.", nav::tfTimeout,
                                "(http://nav:7047/: Operation timed out)");
  // The entry is the message, a space and then the detail in its brackets. The returned text is of
  // no interest here.
  env::ReportFailure(request, timeout);
  EXPECT_EQ(logged.back(), "|/LAGER/WE/|NAV antwortet nicht rechtzeitig. (http://nav:7047/: "
                           "Operation timed out)");
}

} // namespace
