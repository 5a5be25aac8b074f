#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillet::render::test {

// The content of a fixture file beside these tests.
inline std::string ReadFixture(const std::string& aName) {
  const std::string path = std::string(QUILLET_TEST_DIR) + "/fixtures/" + aName;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("fixture missing: " + path);
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// What a builder page holds between "<table>" and "</table>": the audio elements and the rows.
inline std::string TableOf(const std::string& aPage) {
  const std::string open = "      <table>\n";
  const std::string close = "      </table>\n";
  const auto begin = aPage.find(open);
  const auto end = aPage.find(close);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    throw std::runtime_error("page has no table: " + aPage);
  }
  return aPage.substr(begin + open.size(), end - begin - open.size());
}

} // namespace quillet::render::test
