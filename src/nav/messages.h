#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The records exchanged with NAV's Handheld codeunit and system service. Member names follow
// the wire contract; the element names are given beside each member.
namespace quillet::nav {

inline constexpr std::string_view kSoapEnvelopeNamespace =
    "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kHandheldNamespace =
    "urn:microsoft-dynamics-schemas/codeunit/Handheld";
inline constexpr std::string_view kSystemServiceNamespace =
    "urn:microsoft-dynamics-schemas/nav/system/";
inline constexpr std::string_view kAppsNamespace =
    "urn:microsoft-dynamics-nav/xmlports/quillet-server-apps";
inline constexpr std::string_view kVariablesNamespace =
    "urn:microsoft-dynamics-nav/xmlports/quillet-server-variables";
inline constexpr std::string_view kScreensNamespace =
    "urn:microsoft-dynamics-nav/xmlports/quillet-server-screens";
inline constexpr std::string_view kAudiosNamespace =
    "urn:microsoft-dynamics-nav/xmlports/quillet-server-audios";

// One entry of the app list (item "App").
struct App {
  std::string Type_;       // "Type": "Application" or "Group"
  std::string Code;        // "Code"
  std::string Description; // "Description"
};
using Apps = std::vector<App>;

// One submitted form value (item "Variable").
struct Variable {
  std::string Name_; // "Name"
  std::string Text;  // "Text"
};
using Variables = std::vector<Variable>;

// One text to speak (item "Audio").
struct Audio {
  std::int32_t EntryNo = 0; // "EntryNo"
  std::string Speech;       // "Speech"
};
using Audios = std::vector<Audio>;

// One named control property (element "Property").
struct Property_ {
  std::string Name_; // "Name"
  std::string Value; // "Value"
};
using Array_Of_Property = std::vector<Property_>;

// One screen control (item "Control"); its "Property" elements follow one another directly
// inside "Control".
struct Control {
  std::int32_t Level = 0;      // "Level"
  std::string Name_;           // "Name"
  std::string Type_;           // "Type"
  std::string Caption;         // "Caption"
  Array_Of_Property Property_; // "Property", zero or more
  bool PropertySpecified = false;
};
using Controls = std::vector<Control>;

using Companies_Result = std::vector<std::string>;

} // namespace quillet::nav
