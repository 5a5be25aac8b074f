/*
 * Parses the setting into pairs of normalised Windows prefix and local prefix, sorted so that the
 * first match in Map is the longest. Map compares in normalised form but cuts the remainder from
 * the path as given, which keeps the case of file names for the local side. Paths of other forms
 * pass through unchanged.
 */
#include "render/print_path_map.h"

#include "text/ascii.h"

#include <algorithm>

namespace quillet::render {

namespace {

std::string Trim(std::string_view aText) {
  const auto first = aText.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = aText.find_last_not_of(" \t");
  return std::string(aText.substr(first, last - first + 1));
}

// Backslashes for both separators, ASCII letters in lower case: how Windows compares paths.
std::string Normalised(std::string_view aPath) {
  // Replaces character by character and so keeps the length; Map relies on this when it uses a
  // prefix's size as an offset into the original path.
  std::string text(aPath);
  for (char& c : text) {
    if (c == '/')
      c = '\\';
    else
      c = text::AsciiLower(c);
  }
  return text;
}

bool HasParentStep(std::string_view aRest) {
  std::size_t start = 0;
  while (start <= aRest.size()) {
    std::size_t end = aRest.find_first_of("\\/", start);
    if (end == std::string_view::npos)
      end = aRest.size();
    // Compares whole components: "\..\a.pdf" splits into "", ".." and "a.pdf" and is caught, while
    // "a..b" is not.
    if (aRest.substr(start, end - start) == "..")
      return true;
    start = end + 1;
  }
  return false;
}

} // namespace

TPrintPathMap::TPrintPathMap(std::string_view aSetting) {
  std::size_t start = 0;
  while (start <= aSetting.size()) {
    std::size_t end = aSetting.find(';', start);
    if (end == std::string_view::npos)
      end = aSetting.size();
    const std::string_view entry = aSetting.substr(start, end - start);
    const auto equals = entry.find('=');
    if (equals != std::string_view::npos) {
      std::string windows = Trim(entry.substr(0, equals));
      std::string local = Trim(entry.substr(equals + 1));
      // Map calls back() on the prefix, so an empty one must not get in.
      if (!windows.empty() && !local.empty())
        fEntries.emplace_back(Normalised(windows), std::move(local));
    }
    start = end + 1;
  }
  // Longest prefix first.
  std::stable_sort(fEntries.begin(), fEntries.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

bool TPrintPathMap::IsWindowsPath(std::string_view aPath) {
  const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  if (aPath.size() >= 2 && aPath[0] == '\\' && aPath[1] == '\\')
    return true;
  return aPath.size() >= 3 &&
         ((aPath[0] >= 'A' && aPath[0] <= 'Z') || (aPath[0] >= 'a' && aPath[0] <= 'z')) &&
         aPath[1] == ':' && isSeparator(aPath[2]);
}

std::string TPrintPathMap::Map(const std::string& aNavPath) const {
  if (!IsWindowsPath(aNavPath))
    return aNavPath;
  const std::string path = Normalised(aNavPath);
  for (const auto& [prefix, local] : fEntries) {
    // A path shorter than the prefix compares unequal here, so the index in the boundary test
    // below stays within the path.
    if (path.compare(0, prefix.size(), prefix) != 0)
      continue;
    // Whole components only: "D:\PDF" maps "D:\PDF\a.pdf", not "D:\PDFX\a.pdf".
    const bool boundary =
        prefix.back() == '\\' || path.size() == prefix.size() || path[prefix.size()] == '\\';
    if (!boundary)
      continue;
    std::string rest = aNavPath.substr(prefix.size());
    // Checked before the separators change and only on the part after the prefix; the exception
    // ends the search, so no shorter prefix is tried.
    if (HasParentStep(rest))
      throw TPrintPathError("Der Druckpfad \"" + aNavPath +
                            "\" verlässt mit \"..\" den Ordner, den PrintPathMap zuordnet.");
    std::replace(rest.begin(), rest.end(), '\\', '/');
    std::string result = local;
    // Exactly one slash joins the two sides: "/mnt/pdf" and "a.pdf" gain one here, "/mnt/pdf/" and
    // "/a.pdf" lose one below, both giving "/mnt/pdf/a.pdf". An empty rest leaves the local prefix
    // as it is.
    if (!result.empty() && result.back() != '/' && !rest.empty() && rest.front() != '/')
      result += '/';
    if (!result.empty() && result.back() == '/' && !rest.empty() && rest.front() == '/')
      rest.erase(0, 1);
    return result + rest;
  }
  throw TPrintPathError("Der Druckpfad \"" + aNavPath +
                        "\" ist ein Windows-Pfad, für den die Einstellung PrintPathMap dieser "
                        "Umgebung keine Zuordnung enthält.");
}

} // namespace quillet::render
