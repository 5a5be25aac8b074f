/*
 * Feeds User-Agent headers to ClassifyUserAgent and compares the device type and operating system
 * that come back with tables of expected pairs. The first table covers the order of the main rules
 * and their case sensitivity, the second the finer choice of device among Android headers. The
 * last test covers the texts ToString gives for both results and the size of the result type. A
 * failing row prints its header and the loop goes on.
 */
#include "http/user_agent.h"

#include <gtest/gtest.h>

namespace {

using quillet::http::ClassifyUserAgent;
using quillet::http::TDeviceType;
using quillet::http::TOSType;

// The word Windows alone settles neither field: Windows NT 10.0 gives osWindows without a device,
// while the MSIE 6.0 row with Windows NT 5.1 counts as a Windows CE handheld. A new rule has to
// keep both rows.
TEST(UserAgent, FirstMatchingRuleDecides) {
  const struct {
    const char* Header;
    TDeviceType Device;
    TOSType OS;
  } cases[] = {
      {"Mozilla/5.0 (iPad; CPU OS 12_2 like Mac OS X)", TDeviceType::dtTablet, TOSType::osIOS},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 12_2 like Mac OS X)", TDeviceType::dtMobile,
       TOSType::osIOS},
      {"Mozilla/5.0 (iPod touch; CPU iPhone OS 9_3)", TDeviceType::dtMobile, TOSType::osIOS},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows CE; IEMobile 7.11)", TDeviceType::dtHandheld,
       TOSType::osWindowsCE},
      {"Mozilla/4.0 (compatible; MSIE 7.0; Windows Phone OS 7.0)", TDeviceType::dtHandheld,
       TOSType::osWindowsCE},
      {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", TDeviceType::dtHandheld,
       TOSType::osWindowsCE},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0", TDeviceType::dtNone,
       TOSType::osWindows},
      {"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0", TDeviceType::dtNone, TOSType::osNone},
      {"", TDeviceType::dtNone, TOSType::osNone},
      // Both an iPhone and Android: the iPhone rule comes first.
      {"Mozilla/5.0 (iPhone; Android 10)", TDeviceType::dtMobile, TOSType::osIOS},
      // Case-sensitive: lower-case words match nothing.
      {"mozilla/5.0 (ipad; android 9)", TDeviceType::dtNone, TOSType::osNone},
      {"Mozilla/5.0 (windows ce)", TDeviceType::dtNone, TOSType::osNone},
  };
  for (const auto& c : cases) {
    const auto agent = ClassifyUserAgent(c.Header);
    EXPECT_EQ(agent.Device.Typ, c.Device) << c.Header;
    EXPECT_EQ(agent.OS.Typ, c.OS) << c.Header;
  }
}

// The word Mobile does not decide by itself. Nexus 7 stays a tablet with it and Nexus 5 becomes a
// mobile, while TC52 is a tablet with it and has no device type without it.
TEST(UserAgent, AndroidDeviceBySubRules) {
  const struct {
    const char* Header;
    TDeviceType Device;
  } cases[] = {
      {"Mozilla/5.0 (Linux; Android 7.0; Nexus 9 Build/NRD90R)", TDeviceType::dtTablet},
      {"Mozilla/5.0 (Linux; Android 6.0; Nexus 7 Build/MRA51D) Mobile", TDeviceType::dtTablet},
      {"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) Mobile Safari",
       TDeviceType::dtMobile},
      {"Mozilla/5.0 (Linux; Android 9; SM-T590) Tablet", TDeviceType::dtTablet},
      {"Mozilla/5.0 (Linux; Android 8.1; RAPID7LTE)", TDeviceType::dtTablet},
      {"Mozilla/5.0 (Linux; Android 10; TC52) Chrome/80 Mobile Safari/537.36",
       TDeviceType::dtTablet},
      {"Mozilla/5.0 (Linux; Android 10; TC52) Chrome/80 Safari/537.36", TDeviceType::dtNone},
  };
  for (const auto& c : cases) {
    const auto agent = ClassifyUserAgent(c.Header);
    EXPECT_EQ(agent.Device.Typ, c.Device) << c.Header;
    // The system is Android even where the device stays dtNone, so it must not depend on a
    // sub-rule matching.
    EXPECT_EQ(agent.OS.Typ, TOSType::osAndroid) << c.Header;
  }
}

TEST(UserAgent, DisplayNames) {
  using quillet::http::TDevice;
  using quillet::http::TOS;
  using quillet::http::ToString;
  // No row of the tables above expects dtDesktop, so its text is checked only here.
  const std::pair<TDeviceType, const char*> devices[] = {{TDeviceType::dtNone, "unbekannt"},
                                                         {TDeviceType::dtDesktop, "Desktop"},
                                                         {TDeviceType::dtTablet, "Tablet"},
                                                         {TDeviceType::dtMobile, "Mobile"},
                                                         {TDeviceType::dtHandheld, "Handheld"}};
  for (const auto& [type, text] : devices) {
    EXPECT_EQ(ToString(TDevice{type}), text);
  }
  const std::pair<TOSType, const char*> systems[] = {{TOSType::osNone, "unbekannt"},
                                                     {TOSType::osAndroid, "Android"},
                                                     {TOSType::osIOS, "iOS"},
                                                     {TOSType::osWindows, "Windows"},
                                                     {TOSType::osWindowsCE, "WindowsCE"}};
  for (const auto& [type, text] : systems) {
    EXPECT_EQ(ToString(TOS{type}), text);
  }
  // Device and OS take one byte each. An enum class left at its default int base, or a further
  // data field, would break this.
  EXPECT_EQ(sizeof(quillet::http::TUserAgent), 2u);
}

} // namespace
