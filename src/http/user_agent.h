#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::http {

enum class TDeviceType : std::uint8_t { dtNone, dtDesktop, dtTablet, dtMobile, dtHandheld };

struct TDevice {
  TDeviceType Typ = TDeviceType::dtNone;
  bool operator==(const TDevice&) const = default;
};

enum class TOSType : std::uint8_t { osNone, osAndroid, osIOS, osWindows, osWindowsCE };

struct TOS {
  TOSType Typ = TOSType::osNone;
  bool operator==(const TOS&) const = default;
};

// The kind of terminal behind a browser, as far as its User-Agent header tells.
struct TUserAgent {
  TDevice Device;
  TOS OS;
  bool operator==(const TUserAgent&) const = default;
};

// Display names: "unbekannt", "Desktop", "Tablet", "Mobile", "Handheld".
std::string ToString(TDeviceType aType);
std::string ToString(const TDevice& aDevice);
// Display names: "unbekannt", "Android", "iOS", "Windows", "WindowsCE".
std::string ToString(TOSType aType);
std::string ToString(const TOS& aOS);

// Classifies a User-Agent header by case-sensitive substrings, first matching rule wins.
// Without a match device and system stay dtNone and osNone; the web server chooses defaults.
TUserAgent ClassifyUserAgent(std::string_view aUserAgent);

} // namespace quillet::http
