/*
 * Fixes the kind of a SOAP fault from the wording of its text while the exception is built, and
 * reads the kind back from a caught exception.
 */
#include "nav/errors.h"

#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quillet::nav {
namespace {

// Both parts must occur, as substrings in either order: "Sitzung 12 ist abgelaufen" counts,
// "Artikel unbekannt" does not.
bool SpeaksOfLostSession(const std::string& aFaultText) {
  static constexpr std::array<std::string_view, 3> kLost = {"unbekannt", "abgelaufen",
                                                            "nicht vorhanden"};
  // kLost must stay lower case, since the text is lowered here.
  const std::string text = text::AsciiLowerCopy(aFaultText);
  if (text.find("sitzung") == std::string::npos)
    return false;
  return std::any_of(kLost.begin(), kLost.end(),
                     [&](std::string_view aWord) { return text.find(aWord) != std::string::npos; });
}

} // namespace

std::optional<TNavFailure> NavFailureOf(const std::exception& aError) {
  if (const auto* navError = dynamic_cast<const TNavError*>(&aError))
    return navError->Kind();
  return std::nullopt;
}

TRemoteError::TRemoteError(const std::string& aFaultString, const std::string& aFaultCode)
    : TNavError(SpeaksOfLostSession(aFaultString) ? nfSessionLost : nfFault, aFaultString),
      fFaultCode(aFaultCode) {}

} // namespace quillet::nav
