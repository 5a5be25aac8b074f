/*
 * Turns a request path into its canonical form and cuts it at the slashes into environment, middle
 * segments and document.
 */
#include "web/request_path.h"

#include <vector>

namespace quillet::web {

namespace {

// Empty segments are kept: "a//b/" gives "a", "", "b" and "". The views point into aText and must
// not outlive it.
std::vector<std::string_view> SplitSegments(std::string_view aText) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = aText.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(aText.substr(start));
      return segments;
    }
    segments.push_back(aText.substr(start, slash - start));
    start = slash + 1;
  }
}

} // namespace

// "/x/list" becomes "/x/list/", while "/x/page.htm", "/x/" and an empty path stay as they are.
std::string CanonicalPath(std::string_view aPath) {
  if (aPath.empty() || aPath.back() == '/') {
    return std::string(aPath);
  }
  const auto lastSlash = aPath.rfind('/');
  const auto last = lastSlash == std::string_view::npos ? aPath : aPath.substr(lastSlash + 1);
  if (last.find('.') != std::string_view::npos) {
    return std::string(aPath);
  }
  return std::string(aPath) + "/";
}

// "/x/a/b/page.htm" gives Env "x", Path "a" and "b", Document "page.htm"; "/x/" gives an empty
// Document, and a lone segment sets only Env.
TURI SplitURI(std::string_view aPath) {
  TURI uri;
  if (!aPath.empty() && aPath.front() == '/') {
    aPath.remove_prefix(1);
  }
  if (aPath.empty()) {
    return uri;
  }
  const auto segments = SplitSegments(aPath);
  uri.Env = std::string(segments.front());
  if (segments.size() >= 2) {
    uri.Document = std::string(segments.back());
    for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
      uri.Path.emplace_back(segments[i]);
    }
  }
  return uri;
}

} // namespace quillet::web
