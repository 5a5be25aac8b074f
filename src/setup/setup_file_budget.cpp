#include "setup/setup_file_budget.h"

namespace quillet::setup {

void TSetupFileBudget::Written(env::TGeneratedFiles& aFiles, const env::TPublishedFile& aFile) {
  if (aFile.Name.empty() || aFile.Reused)
    return; // nothing written: nothing to account for
  std::lock_guard lock(fLock);
  fFiles.emplace_back(aFile.Name, aFile.Written);
  fBytes += aFile.Written;
  while (fBytes > fMaxBytes && !fFiles.empty()) {
    // A file the sweep removed already is simply gone; the budget forgets it all the same.
    aFiles.Remove(fFiles.front().first);
    fBytes -= fFiles.front().second;
    fFiles.pop_front();
  }
}

std::uint64_t TSetupFileBudget::Bytes() const {
  std::lock_guard lock(fLock);
  return fBytes;
}

} // namespace quillet::setup
