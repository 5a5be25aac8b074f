#include "platform/executable.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace quillet::platform {

std::string ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw std::runtime_error("The path of the running program cannot be determined: " +
                             error.message());
  }
  return path.string();
}

} // namespace quillet::platform
