#pragma once

#include <string>

namespace quillet::web {

// The name of an HTML log file for a local time with milliseconds: "yyyy-mm-dd hhnnsszzz".
std::string HTMLLogTimestamp();

// Copies a page an environment answered into a new file of aFolder (which ends with "/"), named
// by the time, with CR LF line ends. Throws when the file cannot be written, and leaves none.
void LogHTML(const std::string& aFolder, const std::string& aContent);

} // namespace quillet::web
