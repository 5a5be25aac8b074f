#pragma once

#include <filesystem>

namespace quillet::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return fPath; }

private:
  std::filesystem::path fPath;
};

} // namespace quillet::test
