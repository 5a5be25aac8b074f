#pragma once

#include "config/webserver_configuration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The reversible scrambling that keeps NAV passwords from being readable at a glance in
// memory and in session files. It is no encryption: the key is a setting shared by every
// session, so anyone with the configuration can undo it.
namespace quillet::app {

// The key used when the configuration names none ("PasswordKey" in section "Common"). Session
// files written with one key can only be read back with the same key, so it never changes.
inline constexpr std::uint32_t kDefaultPasswordKey =
    config::webserver::TCommon::kDefaultPasswordKey;

// Scrambles aData in place; applying it twice with the same key gives the bytes back.
void Scramble(std::uint32_t aKey, std::string& aData);

// RFC 4648 Base64 with "=" padding and no line breaks.
std::string Base64Encode(std::string_view aBytes);
// Decodes padded Base64; nothing when the length is not a multiple of four or a character
// lies outside the alphabet.
std::optional<std::string> Base64Decode(std::string_view aText);

// The protected form of a plain password (empty for an empty password).
std::string ProtectPassword(std::uint32_t aKey, std::string_view aPlain);
// The plain password of a protected form; empty when the form is empty or malformed.
std::string UnprotectPassword(std::uint32_t aKey, std::string_view aProtected);

} // namespace quillet::app
