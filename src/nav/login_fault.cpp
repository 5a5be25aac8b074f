/*
 * Sorts an exception from a NAV call by what it means for the stored login. An HTTP error counts
 * by its status, a fault reported by NAV by the German words in its text, and everything else
 * leaves the login as it is.
 */
#include "nav/login_fault.h"

#include "nav/errors.h"
#include "text/ascii.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace quillet::nav {
namespace {

bool SpeaksOfLostSession(const std::string& aFaultText) {
  static constexpr std::array<std::string_view, 3> kLost = {"unbekannt", "abgelaufen",
                                                            "nicht vorhanden"};
  const std::string text = text::AsciiLowerCopy(aFaultText);
  // The word for the session has to be there as well: "Artikel unbekannt" gives false,
  // "Handheld-Sitzung abgelaufen" gives true.
  if (text.find("sitzung") == std::string::npos)
    return false;
  return std::any_of(kLost.begin(), kLost.end(),
                     [&](std::string_view aWord) { return text.find(aWord) != std::string::npos; });
}

} // namespace

TLoginFault ClassifyLoginFault(const std::exception& aError) {
  if (const auto* http = dynamic_cast<const THttpError*>(&aError))
    return http->StatusCode() == 401 ? lfCredentialsRefused : lfNone;
  if (const auto* remote = dynamic_cast<const TRemoteError*>(&aError))
    return SpeaksOfLostSession(remote->what()) ? lfSessionLost : lfNone;
  return lfNone;
}

} // namespace quillet::nav
