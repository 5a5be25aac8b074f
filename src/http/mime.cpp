/*
 * Maps a file's extension to a MIME type through one table shared by all calls. BuildTable joins
 * fixed entries with those of the host, and MimeTypeOf looks up the lower-cased extension in the
 * result. The table is built on the first call and then only read, so later edits to the host's
 * file have no effect while the process runs.
 */
#include "http/ascii.h"
#include "http/response.h"

#include <fstream>
#include <map>
#include <sstream>

namespace quillet::http {

namespace {

using TMimeTable = std::map<std::string, std::string, std::less<>>;

// Types of the files this system serves itself come first; the host's registry only adds
// extensions the built-in table lacks.
TMimeTable BuildTable() {
  // Keys must be in lower case with their dot, as the lookup forms them; "png" or ".PNG" would
  // never match.
  TMimeTable table{
      {".css", "text/css"},
      {".png", "image/x-png"},
      {".ico", "image/x-icon"},
      {".wav", "audio/x-wav"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".jpe", "image/jpeg"},
      {".pdf", "application/pdf"},
      {".html", "text/html"},
      {".htm", "text/html"},
      {".txt", "text/plain"},
      {".xml", "text/xml"},
      {".csv", "text/csv"},
      {".js", "application/javascript"},
      {".json", "application/json"},
      {".gif", "image/gif"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".apk", "application/vnd.android.package-archive"},
      {".cab", "application/vnd.ms-cab-compressed"},
      {".exe", "application/octet-stream"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
  };
  // If the file cannot be opened, the first getline fails and the built-in entries stand alone.
  std::ifstream hostTypes("/etc/mime.types");
  std::string line;
  while (std::getline(hostTypes, line)) {
    if (line.empty() || line.front() == '#')
      continue;
    std::istringstream words(line);
    std::string type, extension;
    if (!(words >> type) || type.find('/') == std::string::npos)
      continue;
    // A line "image/jpeg jpeg JPG" offers ".jpeg" and ".jpg"; a type without extensions adds
    // nothing.
    while (words >> extension)
      table.emplace("." + AsciiLowerCopy(extension), type); // emplace keeps the built-in entry
  }
  return table;
}

} // namespace

std::string MimeTypeOf(const std::filesystem::path& aFile) {
  // Initialization of a local static runs once even when threads arrive together.
  static const TMimeTable table = BuildTable();
  auto found = table.find(AsciiLowerCopy(aFile.extension().string()));
  return found == table.end() ? "application/octet-stream" : found->second;
}

} // namespace quillet::http
