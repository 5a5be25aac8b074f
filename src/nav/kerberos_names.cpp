/*
 * Builds client and service principal names from typed user names, settings and NAV's URL by plain
 * string work. Escaping a client name and skipping escaped characters in the realm search belong
 * together: the first unescaped "@" starts the realm.
 */
#include "nav/kerberos_names.h"

#include "nav/connections.h"
#include "text/ascii.h"

#include <algorithm>

namespace quillet::nav {

namespace {

std::string Escaped(const std::string& aPart) {
  std::string escaped;
  for (char c : aPart) {
    if (c == '/' || c == '@' || c == '\\')
      escaped += '\\';
    escaped += c;
  }
  return escaped;
}

} // namespace

std::string KerberosClientPrincipal(const std::string& aTyped, const std::string& aRealm) {
  std::string user = aTyped;
  std::string realm = aRealm;
  // The last "@" splits the name: with "a@b@corp" the user "a@b" becomes "a\@b@CORP".
  if (auto at = user.rfind('@'); at != std::string::npos) {
    realm = user.substr(at + 1);
    user.resize(at);
  } else if (auto backslash = user.find('\\'); backslash != std::string::npos) {
    // The NetBIOS domain is not the realm's name; the setting gives that.
    user.erase(0, backslash + 1);
  }
  // A typed "anna@" ends here too, because its empty realm has replaced aRealm.
  if (user.empty() || realm.empty())
    return {};
  return Escaped(user) + "@" + text::AsciiUpperCopy(realm);
}

std::string KerberosRealmOf(const std::string& aPrincipal) {
  for (std::size_t i = 0; i < aPrincipal.size(); ++i) {
    if (aPrincipal[i] == '\\')
      ++i;
    else if (aPrincipal[i] == '@')
      return aPrincipal.substr(i + 1);
  }
  return {};
}

std::string KerberosServicePrincipal(const std::string& aSetting, const std::string& aURL,
                                     const std::string& aRealm) {
  std::string service = aSetting;
  if (service.empty()) {
    std::string host = OriginOf(aURL);
    if (auto scheme = host.find("://"); scheme != std::string::npos)
      host.erase(0, scheme + 3);
    // User info goes before the port is looked for; otherwise the colon in "u:p@host" would cut
    // the name.
    if (auto userinfo = host.rfind('@'); userinfo != std::string::npos)
      host.erase(0, userinfo + 1);
    // "[::1]:80" gives "::1": the colons inside the brackets do not separate a port.
    if (!host.empty() && host.front() == '[')
      host = host.substr(1, host.find(']') - 1);
    else if (auto colon = host.find(':'); colon != std::string::npos)
      host.resize(colon);
    service = "HTTP/" + host;
  }
  if (KerberosRealmOf(service).empty() && !aRealm.empty())
    service += "@" + aRealm;
  return service;
}

} // namespace quillet::nav
