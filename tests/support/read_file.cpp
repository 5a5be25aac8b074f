/*
 * Reads a whole file in binary mode, so line ends such as CRLF survive unchanged.
 */
#include "support/read_file.h"

#include <fstream>
#include <iterator>

namespace quillet::test {

std::string ReadFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace quillet::test
