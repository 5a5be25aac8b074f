#pragma once

#include <cstdint>

namespace quillet::nav {

// Which authentication Quillet answers NAV with ("NAVAuthentication").
enum class TNavAuthentication : std::uint8_t {
  naAuto,     // the most preferred scheme NAV offers; Kerberos only when a realm is known
  naKerberos, // Kerberos (SPNEGO) only
  naNtlm,     // NTLM only, on its own or inside Negotiate
  naBasic,    // HTTP Basic only
};
using enum TNavAuthentication;

} // namespace quillet::nav
