/*
 * Converts between clock times and the GMT dates of HTTP headers, and compares a header date with
 * a file time. Parsing tries up to three text patterns and hands the fields, the month by way of
 * MonthIndex, to MakeTime, which checks them and builds the time. An unreadable date travels up as
 * nullopt, and IsNotModifiedSince then answers false.
 */
#include "http/http_date.h"

#include "http/ascii.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace quillet::http {

namespace {

constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int MonthIndex(std::string_view aName) {
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (EqualsIgnoringCase(aName, kMonths[i]))
      return static_cast<int>(i);
  return -1;
}

// aMonth counts from 0; MonthIndex's -1 for an unknown name is refused here, so callers pass it on
// unchecked. Second 60 admits a leap second, which timegm carries into the next minute.
std::optional<TSysTime> MakeTime(int aYear, int aMonth, int aDay, int aHour, int aMinute,
                                 int aSecond) {
  if (aMonth < 0 || aDay < 1 || aDay > 31 || aHour > 23 || aMinute > 59 || aSecond > 60 ||
      aHour < 0 || aMinute < 0 || aSecond < 0 || aYear < 1970)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = aYear - 1900;
  tm.tm_mon = aMonth;
  tm.tm_mday = aDay;
  tm.tm_hour = aHour;
  tm.tm_min = aMinute;
  tm.tm_sec = aSecond;
  // timegm takes the fields as UTC; mktime would shift them by the host's time zone.
  std::time_t t = timegm(&tm);
  if (t == static_cast<std::time_t>(-1))
    return std::nullopt;
  return std::chrono::system_clock::from_time_t(t);
}

} // namespace

std::string FormatHttpDate(TSysTime aTime) {
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(aTime));
  std::tm tm{};
  gmtime_r(&t, &tm);
  // A date with a four-digit year takes 29 characters and the terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof(buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buffer;
}

std::optional<TSysTime> ParseHttpDate(std::string_view aText) {
  // Old Internet Explorers append "; length=<bytes>".
  std::string text(TrimBlanks(aText.substr(0, aText.find(';'))));
  // "%3s" stores up to three characters and a terminator, so these arrays need four.
  char month[4] = {};
  char zone[4] = {};
  // "%n" stores in used how many characters were read and does not count towards the 7
  // conversions. Comparing it with the length refuses text after the date.
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    std::string rest = text.substr(comma + 1);
    // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d:%2d %3s%n", &day, month, &year, &hour,
                    &minute, &second, zone, &used) == 7 &&
        static_cast<std::size_t>(used) == rest.size() && EqualsIgnoringCase(zone, "GMT"))
      return MakeTime(year, MonthIndex(month), day, hour, minute, second);
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    if (std::sscanf(rest.c_str(), " %2d-%3s-%2d %2d:%2d:%2d %3s%n", &day, month, &year, &hour,
                    &minute, &second, zone, &used) == 7 &&
        static_cast<std::size_t>(used) == rest.size() && EqualsIgnoringCase(zone, "GMT")) {
      // Two-digit years pivot at 70: 94 becomes 1994 and 37 becomes 2037, so none falls before the
      // 1970 that MakeTime requires.
      year += year < 70 ? 2000 : 1900;
      return MakeTime(year, MonthIndex(month), day, hour, minute, second);
    }
    return std::nullopt;
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  char weekday[4] = {};
  if (std::sscanf(text.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour,
                  &minute, &second, &year, &used) == 7 &&
      static_cast<std::size_t>(used) == text.size())
    return MakeTime(year, MonthIndex(month), day, hour, minute, second);
  return std::nullopt;
}

bool IsNotModifiedSince(std::string_view aIfModifiedSince, TSysTime aFileTime) {
  std::optional<TSysTime> since = ParseHttpDate(aIfModifiedSince);
  if (!since)
    return false;
  // Taken in both directions, so a file replaced by one 5 s older counts as modified, while 10 s
  // in the header against 10.7 s on disk does not.
  auto distance = *since > aFileTime ? *since - aFileTime : aFileTime - *since;
  return distance < std::chrono::seconds(2);
}

} // namespace quillet::http
