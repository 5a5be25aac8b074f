/*
 * Builds the header lines of a response from its fields, its cookies and the handler's raw lines.
 * The raw lines are parsed first, because a date among them replaces the server's own; they are
 * appended last, without exact repeats. A final pass checks the values of all lines, wherever they
 * came from, and a bad one raises, so the caller gets either a complete list or none.
 */
#include "http/response_headers.h"

#include "http/ascii.h"

#include <stdexcept>
#include <string_view>

namespace quillet::http {

namespace {

// A CR or LF inside a value would end the line early and let the rest pass as another header or as
// the body. Names need no such check here: they are fixed texts or went through IsTokenChar.
void CheckValue(const std::string& aName, const std::string& aValue) {
  for (char c : aValue)
    if (c == '\r' || c == '\n' || c == '\0')
      throw std::runtime_error("The response header \"" + aName +
                               "\" contains a line break and cannot be sent");
}

bool IsTokenChar(char aChar) {
  // Where char is signed, bytes from 0x80 up are negative; the cast lets the range test exclude
  // them by their real value.
  auto u = static_cast<unsigned char>(aChar);
  return u > 0x20 && u < 0x7F &&
         std::string_view("()<>@,;:\\\"/[]?={}").find(aChar) == std::string_view::npos;
}

THeaderLine SplitCustomLine(const std::string& aLine) {
  // Only the first colon separates, so "X-Time: 10:30" keeps the value "10:30". A blank before it,
  // as in "X-Time : 1", makes the name invalid.
  std::size_t colon = aLine.find(':');
  std::string name = aLine.substr(0, colon);
  if (colon == std::string::npos || name.empty())
    throw std::runtime_error("The response header line \"" + aLine + "\" has no name");
  for (char c : name)
    if (!IsTokenChar(c))
      throw std::runtime_error("The response header line \"" + aLine + "\" has an invalid name");
  for (const char* owned : {"Content-Length", "Connection", "Transfer-Encoding"})
    if (EqualsIgnoringCase(name, owned))
      throw std::runtime_error("The response header \"" + name + "\" is set by the server");
  return {name, std::string(TrimBlanks(std::string_view(aLine).substr(colon + 1)))};
}

} // namespace

std::string EffectiveContentType(const TResponse& aResponse) {
  std::string type = aResponse.ContentType;
  if (type.empty())
    return aResponse.ContentText.empty() ? std::string{} : "text/html; charset=utf-8";
  // The lower-case copy serves the comparison only: "Text/Plain" is sent as "Text/Plain;
  // charset=utf-8", its spelling kept.
  std::string lower = AsciiLowerCopy(type);
  if (lower.starts_with("text/") && lower.find("charset") == std::string::npos)
    type += "; charset=utf-8";
  return type;
}

std::vector<THeaderLine> ComposeHeaders(const TResponse& aResponse,
                                        const std::string& aServerSoftware, TSysTime aNow) {
  std::vector<THeaderLine> custom;
  custom.reserve(aResponse.CustomHeaders.size());
  bool customDate = false;
  for (const std::string& line : aResponse.CustomHeaders) {
    THeaderLine header = SplitCustomLine(line);
    // A file answer, for example, brings its own "Date" line, and a second one must not be written
    // beside it.
    customDate = customDate || EqualsIgnoringCase(header.Name, "Date");
    custom.push_back(std::move(header));
  }

  std::vector<THeaderLine> lines;
  // Room for the usual lines of a page: a server, a date, a type, two cache lines, a cookie.
  lines.reserve(6 + aResponse.Cookies.Items().size() + custom.size());
  auto add = [&lines](std::string_view aName, std::string aValue) {
    // An unset field yields no line at all. Custom lines do not pass through here, so one with an
    // empty value is still sent.
    if (!aValue.empty())
      lines.push_back({std::string(aName), std::move(aValue)});
  };
  add("Server", aServerSoftware);
  if (!customDate)
    add("Date", FormatHttpDate(aNow));
  add("Content-Type", EffectiveContentType(aResponse));
  add("Cache-Control", aResponse.CacheControl);
  add("Pragma", aResponse.Pragma);
  add("Content-Disposition", aResponse.ContentDisposition);
  add("Location", aResponse.Location);
  for (const TCookie& cookie : aResponse.Cookies.Items())
    add("Set-Cookie", SetCookieValue(cookie));
  for (THeaderLine& header : custom) {
    // A raw line repeating a header already written (same name, same value) is sent once.
    bool repeated = false;
    // Since lines grows as custom lines join it, this also catches repeats among them. The same
    // name with a different value is kept, so several "Set-Cookie" lines survive.
    for (const THeaderLine& present : lines)
      repeated = repeated ||
                 (EqualsIgnoringCase(present.Name, header.Name) && present.Value == header.Value);
    if (!repeated)
      lines.push_back(std::move(header));
  }
  for (const THeaderLine& line : lines)
    CheckValue(line.Name, line.Value);
  return lines;
}

} // namespace quillet::http
