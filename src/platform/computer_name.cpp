/*
 * Cuts the system's host name down to a short name.
 */
#include "platform/computer_name.h"

#include <array>
#include <unistd.h>

namespace quillet::platform {

std::string ComputerName() {
  std::array<char, 256> buffer{};
  // The zeroed last byte stays out of reach, so the text always ends.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
    return {};
  }
  std::string name(buffer.data());
  name = name.substr(0, name.find('.'));
  return name.substr(0, 15);
}

} // namespace quillet::platform
