/*
 * Checks how failed calls are sorted into lost session, refused credentials or neither. A table
 * holds lambdas that throw; the loop catches each exception as std::exception, so
 * ClassifyLoginFault has to recover the concrete type from that base reference.
 */
#include "nav/login_fault.h"

#include "nav/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillet::nav {
namespace {

// Neither type nor text is enough alone: "ist nicht vorhanden" about an application and a mention
// of too many open sessions give lfNone, and so does "Sitzung unbekannt" in a TParseError.
TEST(LoginFault, TellsLostSessionsAndRefusedCredentialsFromOtherFailures) {
  const struct {
    const char* Name;
    std::function<void()> Raise;
    TLoginFault Expected;
  } cases[] = {
      {"unknown session",
       [] { throw TRemoteError("Sitzung {8A4F0C3E-1B2D} ist unbekannt.", "a:Dialog"); },
       lfSessionLost},
      {"missing or expired",
       [] {
         throw TRemoteError("Die Handheld-Sitzung {8A} ist nicht vorhanden oder abgelaufen. "
                            "Bitte melden Sie sich neu an.",
                            "a:Dialog");
       },
       lfSessionLost},
      {"expired, other case", [] { throw TRemoteError("SITZUNG ABGELAUFEN", "a:Dialog"); },
       lfSessionLost},
      {"unknown app",
       [] { throw TRemoteError("Die Anwendung XY ist nicht vorhanden.", "a:Dialog"); }, lfNone},
      {"too many sessions",
       [] { throw TRemoteError("Es sind zu viele Handheld-Sitzungen offen.", "a:Dialog"); },
       lfNone},
      {"401", [] { throw THttpError(401, "NAV antwortet mit HTTP-Status 401"); },
       lfCredentialsRefused},
      {"500", [] { throw THttpError(500, "NAV antwortet mit HTTP-Status 500"); }, lfNone},
      {"no answer", [] { throw THttpError(0, "NAV ist nicht erreichbar"); }, lfNone},
      {"unreadable answer", [] { throw TParseError("Sitzung unbekannt"); }, lfNone},
      {"other error", [] { throw std::runtime_error("Sitzung unbekannt"); }, lfNone},
  };
  for (const auto& c : cases) {
    try {
      c.Raise();
      // Reached when nothing was thrown. FAIL returns from the whole test, so the later cases do
      // not run.
      FAIL() << c.Name;
    } catch (const std::exception& e) {
      EXPECT_EQ(ClassifyLoginFault(e), c.Expected) << c.Name;
    }
  }
}

} // namespace
} // namespace quillet::nav
