#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::render {

// A print file NAV names cannot be reached from this host.
class TPrintPathError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Maps the Windows paths a NAV on Windows names its PDF files by ("\\navsrv\pdf\LS-1001.pdf",
// "D:\NAV\PDF\LS-1001.pdf") to the mounts that reach those folders here. Read from the setting
// "PrintPathMap": "<windows prefix>=<local prefix>" entries separated by ";". The longest
// matching prefix wins; the Windows side ignores case and takes "\" and "/" alike; a prefix only
// matches whole path components. Paths that are not Windows paths are left as they are.
class TPrintPathMap {
public:
  TPrintPathMap() = default;
  // Entries without "=" or with an empty side are skipped.
  explicit TPrintPathMap(std::string_view aSetting);

  // The local path of aNavPath. Throws TPrintPathError for a Windows path no entry maps, and for
  // one that climbs out of its mapped folder with "..".
  std::string Map(const std::string& aNavPath) const;

  // "\\server\share..." or "X:\..." (either separator).
  static bool IsWindowsPath(std::string_view aPath);

  bool Empty() const { return fEntries.empty(); }

private:
  std::vector<std::pair<std::string, std::string>> fEntries; // normalised Windows prefix, local
};

} // namespace quillet::render
