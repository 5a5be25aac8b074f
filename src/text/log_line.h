#pragma once

#include <string>
#include <string_view>

namespace quillet::text {

// A text from outside (a NAV fault, an exception message, a path) made safe for one line of a log
// or the console: control characters become visible escapes, so the text can neither split the
// line nor send the console a colour or cursor sequence. LF, CR and TAB become "\n", "\r" and
// "\t"; the other C0 characters and DEL become "\x1B"-style escapes; the C1 characters U+0080 to
// U+009F (some terminals take U+009B as the start of a sequence) become "\u009B"-style escapes.
// Everything else, a backslash too, stays as it is.
std::string LogLineText(std::string_view aText);

} // namespace quillet::text
