/*
 * Derives device and system from a User-Agent header by running down ordered substring tables, and
 * turns the results into display names. ClassifyUserAgent takes the first hit in kRules; an
 * Android hit is refined through a second table, since the system alone does not settle the
 * device. Both tables are constant, so calls share no mutable state.
 */
#include "http/user_agent.h"

#include <array>

namespace quillet::http {

namespace {

struct TRule {
  std::string_view Contains;
  TDeviceType Device;
  TOSType OS;
};

// Tried top to bottom. Windows CE browsers must come before plain "Windows"; "Windows NT 5.1"
// is what the handheld browsers of Windows Mobile terminals send.
constexpr std::array kRules{
    TRule{"iPad", TDeviceType::dtTablet, TOSType::osIOS},
    TRule{"iPhone", TDeviceType::dtMobile, TOSType::osIOS},
    TRule{"iPod", TDeviceType::dtMobile, TOSType::osIOS},
    TRule{"Windows CE", TDeviceType::dtHandheld, TOSType::osWindowsCE},
    TRule{"Windows Phone OS", TDeviceType::dtHandheld, TOSType::osWindowsCE},
    TRule{"Windows NT 5.1", TDeviceType::dtHandheld, TOSType::osWindowsCE},
    TRule{"Android", TDeviceType::dtNone, TOSType::osAndroid},
    TRule{"Windows", TDeviceType::dtNone, TOSType::osWindows},
};

struct TAndroidRule {
  std::string_view Contains;
  TDeviceType Device;
};

// Android browsers that say "Mobile" get the tablet pages; only the Nexus 5 is served as a phone.
constexpr std::array kAndroidRules{
    TAndroidRule{"Nexus 9", TDeviceType::dtTablet},
    TAndroidRule{"Nexus 7", TDeviceType::dtTablet},
    TAndroidRule{"Nexus 5", TDeviceType::dtMobile},
    TAndroidRule{"Tablet", TDeviceType::dtTablet},
    TAndroidRule{"RAPID7LTE", TDeviceType::dtTablet},
    TAndroidRule{"Mobile", TDeviceType::dtTablet},
};

// Here too the first match wins: a header with both "Nexus 5" and "Mobile" gives dtMobile, because
// the Nexus row comes before the "Mobile" row. Without a match only the device stays dtNone.
TDeviceType AndroidDevice(std::string_view aUserAgent) {
  for (const auto& rule : kAndroidRules) {
    if (aUserAgent.find(rule.Contains) != std::string_view::npos) {
      return rule.Device;
    }
  }
  return TDeviceType::dtNone;
}

} // namespace

std::string ToString(TDeviceType aType) {
  switch (aType) {
  case TDeviceType::dtNone:
    return "unbekannt";
  case TDeviceType::dtDesktop:
    return "Desktop";
  case TDeviceType::dtTablet:
    return "Tablet";
  case TDeviceType::dtMobile:
    return "Mobile";
  case TDeviceType::dtHandheld:
    return "Handheld";
  }
  // Reached only by a value outside the enumerators, which a cast can produce; the function must
  // still return something then.
  return "unbekannt";
}

std::string ToString(const TDevice& aDevice) {
  return ToString(aDevice.Typ);
}

std::string ToString(TOSType aType) {
  switch (aType) {
  case TOSType::osNone:
    return "unbekannt";
  case TOSType::osAndroid:
    return "Android";
  case TOSType::osIOS:
    return "iOS";
  case TOSType::osWindows:
    return "Windows";
  case TOSType::osWindowsCE:
    return "WindowsCE";
  }
  return "unbekannt";
}

std::string ToString(const TOS& aOS) {
  return ToString(aOS.Typ);
}

TUserAgent ClassifyUserAgent(std::string_view aUserAgent) {
  for (const auto& rule : kRules) {
    if (aUserAgent.find(rule.Contains) == std::string_view::npos) {
      continue;
    }
    // For Android the row's own Device is passed over. Other rows decide alone, so "Windows NT
    // 10.0" reaches the last one and gives osWindows with dtNone.
    const TDeviceType device =
        rule.OS == TOSType::osAndroid ? AndroidDevice(aUserAgent) : rule.Device;
    return TUserAgent{TDevice{device}, TOS{rule.OS}};
  }
  return TUserAgent{};
}

} // namespace quillet::http
