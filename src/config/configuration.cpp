#include "config/configuration.h"

#include "config/folders.h"
#include "platform/executable.h"

#include <filesystem>
#include <system_error>

namespace quillet::config {

namespace {

// Makes sure aDataPath + aFileName exists by copying the template once; failures are silent,
// the reads then take their defaults.
std::string Locate(const std::string& aDataPath, const std::string& aApplicationPath,
                   const std::string& aFileName) {
  namespace fs = std::filesystem;
  const std::string path = aDataPath + aFileName;
  std::error_code error;
  if (!fs::exists(path, error)) {
    fs::create_directories(aDataPath, error);
    fs::copy_file(aApplicationPath + aFileName, path, fs::copy_options::none, error);
  }
  return path;
}

} // namespace

std::string ConfigurationFileName() {
  return std::filesystem::path(platform::ExecutablePath())
      .filename()
      .replace_extension(".ini")
      .string();
}

TConfiguration::TConfiguration()
    : TConfiguration(DataPath(), ApplicationPath(), ConfigurationFileName()) {}

TConfiguration::TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                               const std::string& aFileName)
    : TIniFile(Locate(aDataPath, aApplicationPath, aFileName)) {}

} // namespace quillet::config
