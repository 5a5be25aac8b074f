#include "setup/setup_file_budget.h"

#include <system_error>

namespace quillet::setup {

void TSetupFileBudget::Written(const std::filesystem::path& aFile) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(aFile, error);
  if (error)
    return; // not written after all: nothing to account for
  std::lock_guard lock(fLock);
  fFiles.emplace_back(aFile, size);
  fBytes += size;
  while (fBytes > fMaxBytes && !fFiles.empty()) {
    // A file the sweep removed already is simply gone; the budget forgets it all the same.
    std::filesystem::remove(fFiles.front().first, error);
    fBytes -= fFiles.front().second;
    fFiles.pop_front();
  }
}

std::uint64_t TSetupFileBudget::Bytes() const {
  std::lock_guard lock(fLock);
  return fBytes;
}

} // namespace quillet::setup
