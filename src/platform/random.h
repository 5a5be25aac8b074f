#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillet::platform {

// A GUID made of 128 random bits from the operating system. Session ids are bearer
// tokens, so these never come from a seeded pseudo-random generator.
using TGuid = std::array<std::uint8_t, 16>;

TGuid NewGuid();

// "{8A4F0C3E-1B2D-4E5F-8A9B-0C1D2E3F4A5B}": braced, upper case, as session ids are written.
std::string GuidToText(const TGuid& aGuid);

// "8A4F0C3E1B2D4E5F8A9B0C1D2E3F4A5B": 32 upper-case hex digits, as generated file names use.
std::string GuidToHex(const TGuid& aGuid);

// A fresh generated file name: 32 hex digits plus the extension (given with its dot).
std::string NewGeneratedFileName(const std::string& aExtension);

} // namespace quillet::platform
