#include "platform/executable.h"

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace quillet::platform {

namespace {

std::string ReadExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw std::runtime_error("The path of the running program cannot be determined: " +
                             error.message());
  }
  return WithoutDeletedMark(path.string());
}

} // namespace

std::string WithoutDeletedMark(std::string aLinkTarget) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (aLinkTarget.ends_with(kDeleted)) {
    aLinkTarget.resize(aLinkTarget.size() - kDeleted.size());
  }
  return aLinkTarget;
}

std::string ExecutablePath() {
  // Read once per process; a failure is not kept, so the next call asks again.
  static const std::string path = ReadExecutablePath();
  return path;
}

} // namespace quillet::platform
