/*
 * Builds a service URL from a template by putting values in place of its placeholders, once the
 * base ends in a slash.
 */
#include "nav/webservice_url.h"

namespace quillet::nav {

namespace {

void ReplaceFirst(std::string& aText, std::string_view aPlaceholder, const std::string& aValue) {
  // A placeholder that is absent leaves the text unchanged; the SystemService template has none
  // for name or company.
  auto at = aText.find(aPlaceholder);
  if (at != std::string::npos)
    aText.replace(at, aPlaceholder.size(), aValue);
}

} // namespace

void NormalizeWebserviceURI(std::string& aBaseURI) {
  if (aBaseURI.empty() || aBaseURI.back() != '/')
    aBaseURI += '/';
}

std::string WebserviceURL(TDynamicsNAVWebservice aService, std::string& aBaseURI,
                          const std::string& aName, const std::string& aCompany) {
  NormalizeWebserviceURI(aBaseURI);
  std::string url =
      aService == dnwsSystemService ? "%base%SystemService" : "%base%%company%/Codeunit/%name%";
  // In this order, the first occurrence of each placeholder; values go in unescaped.
  ReplaceFirst(url, "%base%", aBaseURI);
  // Base "B", company "C" and name "N" give "B/C/Codeunit/N" for the codeunit template.
  ReplaceFirst(url, "%name%", aName);
  ReplaceFirst(url, "%company%", aCompany);
  return url;
}

} // namespace quillet::nav
