/*
 * Throws sample exceptions and checks the kind that NavFailureOf reads back from the caught
 * std::exception. A TRemoteError is judged by its fault text: a session that is unknown, missing
 * or expired gives nfSessionLost, the other faults here nfFault. A THttpError is built from a
 * status number or from a kind: 401 becomes nfCredentialsRefused, 0 nfUnreachable, 404 and 500
 * nfHttpStatus, while a kind passed in comes back unchanged.
 */
#include "nav/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillet::nav {
namespace {

// Each failure gets its kind where it is raised: from its class, NAV's status, the fault text,
// or the kind its raiser names.
TEST(NavErrors, TheKindIsDecidedWhereTheErrorIsRaised) {
  const struct {
    const char* Name;
    std::function<void()> Raise;
    // Empty for an exception that is no NAV error: the std::runtime_error row expects std::nullopt
    // although its text speaks of an unknown session.
    std::optional<TNavFailure> Expected;
  } cases[] = {
      {"unknown session",
       [] { throw TRemoteError("Sitzung {8A4F0C3E-1B2D} ist unbekannt.", "a:Dialog"); },
       nfSessionLost},
      {"missing or expired",
       [] {
         // Shares "nicht vorhanden" with the unknown app and "Handheld-Sitzung" with the row on
         // too many sessions. Both of those are plain faults, so neither wording alone may mark a
         // lost session.
         throw TRemoteError("Die Handheld-Sitzung {8A} ist nicht vorhanden oder abgelaufen. "
                            "Bitte melden Sie sich neu an.",
                            "a:Dialog");
       },
       nfSessionLost},
      {"expired, other case", [] { throw TRemoteError("SITZUNG ABGELAUFEN", "a:Dialog"); },
       nfSessionLost},
      {"unknown app",
       [] { throw TRemoteError("Die Anwendung XY ist nicht vorhanden.", "a:Dialog"); }, nfFault},
      {"too many sessions",
       [] { throw TRemoteError("Es sind zu viele Handheld-Sitzungen offen.", "a:Dialog"); },
       nfFault},
      {"401", [] { throw THttpError(401, "NAV antwortet mit HTTP-Status 401"); },
       nfCredentialsRefused},
      {"500", [] { throw THttpError(500, "NAV antwortet mit HTTP-Status 500"); }, nfHttpStatus},
      {"404", [] { throw THttpError(404, "NAV antwortet mit HTTP-Status 404"); }, nfHttpStatus},
      {"no answer", [] { throw THttpError(0, "NAV ist nicht erreichbar"); }, nfUnreachable},
      {"unreachable", [] { throw THttpError(nfUnreachable, "NAV ist nicht erreichbar"); },
       nfUnreachable},
      {"time-out", [] { throw THttpError(nfTimeout, "NAV antwortet nicht rechtzeitig."); },
       nfTimeout},
      {"interrupted", [] { throw THttpError(nfInterrupted, "abgebrochen"); }, nfInterrupted},
      {"certificate", [] { throw THttpError(nfCertificate, "nicht anerkannt"); }, nfCertificate},
      {"scheme", [] { throw TAuthSchemeError("NAV nimmt nur Kerberos-Anmeldungen an."); },
       nfAuthentication},
      {"Kerberos", [] { throw TKerberosError("Die Kerberos-Anmeldung ist fehlgeschlagen."); },
       nfAuthentication},
      {"value", [] { throw TValueError("Ein Wert enthält das Zeichen 0x00."); }, nfValue},
      {"unreadable answer", [] { throw TParseError("Sitzung unbekannt"); }, nfUnreadable},
      {"other error", [] { throw std::runtime_error("Sitzung unbekannt"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    try {
      c.Raise();
      FAIL() << c.Name;
    } catch (const std::exception& e) {
      // Compares optionals, so a row that names a kind also fails when NavFailureOf finds none.
      EXPECT_EQ(NavFailureOf(e), c.Expected) << c.Name;
    }
  }
}

} // namespace
} // namespace quillet::nav
