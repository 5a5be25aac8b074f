#include "envelope_capture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillet::nav::test {

std::string ReadFixture(const std::string& aName) {
  std::ifstream in(std::string(QUILLET_TEST_DIR) + "/fixtures/" + aName, std::ios::binary);
  if (!in)
    throw std::runtime_error("missing fixture " + aName);
  std::ostringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  // Fixtures are stored with a final line end for editors; the wire text has none.
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
    content.pop_back();
  return content;
}

} // namespace quillet::nav::test
