/*
 * Throws a table of sample exceptions and compares what NavCallResult makes of the caught
 * std::exception with the metrics value in the same row. The mapping is many to one: unreachable,
 * interrupted and certificate failures share nrUnreachable. An HTTP status splits by its number,
 * 401 counting as nrAuth and 503 as nrHttp. An exception that is no NAV error lands in nrHttp as
 * well.
 */
#include "nav/call_result.h"

#include "nav/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillet::nav {
namespace {

// The error kinds of the metrics, by the kind each NAV failure got where it was raised.
TEST(NavCallResult, EachKindOfFailureIsCountedByItsKind) {
  const struct {
    const char* Name;
    // A function that throws, not an exception object: the exception keeps its own class when it
    // is caught by reference to the base.
    std::function<void()> Raise;
    metrics::TNavResult Expected;
  } cases[] = {
      {"unreachable", [] { throw THttpError(nfUnreachable, "nicht erreichbar"); },
       metrics::nrUnreachable},
      {"interrupted", [] { throw THttpError(nfInterrupted, "abgebrochen"); },
       metrics::nrUnreachable},
      {"certificate", [] { throw THttpError(nfCertificate, "nicht anerkannt"); },
       metrics::nrUnreachable},
      {"time-out", [] { throw THttpError(nfTimeout, "nicht rechtzeitig"); }, metrics::nrTimeout},
      {"HTTP status", [] { throw THttpError(503, "HTTP-Status 503"); }, metrics::nrHttp},
      {"unreadable", [] { throw TParseError("kein SOAP-Umschlag"); }, metrics::nrHttp},
      {"credentials refused", [] { throw THttpError(401, "HTTP-Status 401"); }, metrics::nrAuth},
      {"authentication scheme", [] { throw TAuthSchemeError("nur Kerberos"); }, metrics::nrAuth},
      {"Kerberos", [] { throw TKerberosError("Uhr weicht ab"); }, metrics::nrAuth},
      {"fault", [] { throw TRemoteError("Der Auftrag existiert nicht.", "a:Dialog"); },
       metrics::nrFault},
      {"lost session", [] { throw TRemoteError("Sitzung ist abgelaufen.", "a:Dialog"); },
       metrics::nrFault},
      {"value", [] { throw TValueError("Zeichen 0x00"); }, metrics::nrRefusedInput},
      {"no NAV error", [] { throw std::runtime_error("kein Speicher"); }, metrics::nrHttp},
  };
  for (const auto& c : cases) {
    try {
      c.Raise();
      // Reached only when Raise returns without throwing; FAIL then leaves the test, so the rows
      // after it do not run.
      FAIL() << c.Name;
    } catch (const std::exception& error) {
      EXPECT_EQ(NavCallResult(error), c.Expected) << c.Name;
    }
  }
}

} // namespace
} // namespace quillet::nav
