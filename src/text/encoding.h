#pragma once

#include <string>
#include <string_view>

// Conversions between UTF-8 (the text of the web layer) and the 8-bit code pages that
// old terminals, Windows files and PDF text need.
namespace quillet::text {

bool IsValidUtf8(std::string_view aBytes);

// ISO-8859-1 bytes to UTF-8.
std::string Latin1ToUtf8(std::string_view aBytes);

// Windows-1252 bytes to UTF-8 (0x80-0x9F are the Windows letters, undefined ones as U+FFFD).
std::string Windows1252ToUtf8(std::string_view aBytes);

// UTF-8 to Windows-1252; characters it cannot hold become aReplacement.
std::string Utf8ToWindows1252(std::string_view aUtf8, char aReplacement = '?');

// UTF-8 to ISO-8859-1; characters beyond U+00FF become aReplacement.
std::string Utf8ToLatin1(std::string_view aUtf8, char aReplacement = '?');

// Bytes from outside (form values, files without a mark): kept when they are valid UTF-8,
// otherwise taken as Latin-1.
std::string BytesToUtf8(std::string_view aBytes);

// Decodes UTF-8 into code points; invalid sequences give U+FFFD for one byte.
std::u32string Utf8ToCodePoints(std::string_view aUtf8);
std::string CodePointsToUtf8(std::u32string_view aCodePoints);
void AppendUtf8(std::string& aOut, char32_t aCodePoint);

} // namespace quillet::text
