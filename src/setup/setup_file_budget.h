#pragma once

#include "env/generated_files.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace quillet::setup {

// The files the set-up pages write into the temporary folder (QR images and their PDF sheets),
// kept within a small budget. /setup/ needs no login, and every new code writes about 20 KB that
// the sweep would keep for a day: without a bound, anyone who reaches the pages could fill the
// folder the terminals' prompts and the session files live in. Beyond the budget the oldest of
// these files are deleted; a page that still shows one loses its image until it is reloaded.
// Thread-safe.
class TSetupFileBudget {
public:
  static constexpr std::uint64_t kDefaultMaxBytes = 4 * 1024 * 1024;

  explicit TSetupFileBudget(std::uint64_t aMaxBytes = kDefaultMaxBytes) : fMaxBytes(aMaxBytes) {}

  // Takes note of a file a set-up page has just published (nothing for a reused one), then
  // removes the oldest noted files from aFiles while the noted ones hold more than the budget.
  void Written(env::TGeneratedFiles& aFiles, const env::TPublishedFile& aFile);

  std::uint64_t Bytes() const;

private:
  const std::uint64_t fMaxBytes;
  mutable std::mutex fLock;
  std::deque<std::pair<std::string, std::uint64_t>> fFiles; // names, oldest first
  std::uint64_t fBytes = 0;
};

} // namespace quillet::setup
