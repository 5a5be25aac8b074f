#pragma once

#include <filesystem>
#include <string>

namespace quillet::navsim {

// Writes a one-page A4 delivery note as a real PDF file, for the print controls of the demo.
void WriteDeliveryNotePdf(const std::filesystem::path& aFile);

// A folder for the generated files: the given one (created when missing), or a fresh private
// folder in the temporary folder that is removed again with this object.
class TPdfFolder {
public:
  explicit TPdfFolder(const std::string& aGiven);
  ~TPdfFolder();
  TPdfFolder(const TPdfFolder&) = delete;
  TPdfFolder& operator=(const TPdfFolder&) = delete;
  const std::filesystem::path& Path() const { return fPath; }

private:
  std::filesystem::path fPath;
  bool fOwned = false;
};

} // namespace quillet::navsim
