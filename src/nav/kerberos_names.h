#pragma once

#include <string>

namespace quillet::nav {

// The Kerberos principal of a user name as terminals type it: "user" and "DOMAIN\user" in
// aRealm, "user@realm" in its own realm (upper-cased, as Windows names realms). Characters that
// separate principal parts ("/", "@", "\") in the name itself are escaped: a typed name is always
// one user, never a service. Empty when no realm is known.
std::string KerberosClientPrincipal(const std::string& aTyped, const std::string& aRealm);

// The realm of a principal made by KerberosClientPrincipal.
std::string KerberosRealmOf(const std::string& aPrincipal);

// NAV's service principal: aSetting ("NAVServicePrincipal") when given, else "HTTP/<host>" of
// aURL as it is written (no reverse DNS, no port); in aRealm unless it names its own.
std::string KerberosServicePrincipal(const std::string& aSetting, const std::string& aURL,
                                     const std::string& aRealm);

} // namespace quillet::nav
