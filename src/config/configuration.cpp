#include "config/configuration.h"

#include "config/folders.h"
#include "platform/executable.h"
#include "platform/file_output.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quillet::config {

namespace {

// The administrator's copy may hold the password key: readable by the service's user and group
// only.
constexpr mode_t kCopyMode = 0640;

// Copies the template once; failures are silent, the reads then take their defaults.
void CopyTemplate(const std::string& aTemplate, const std::string& aTarget,
                  const std::string& aDataPath) {
  std::error_code error;
  std::filesystem::create_directories(aDataPath, error);
  std::ifstream in(aTemplate, std::ios::binary);
  if (!in) {
    return;
  }
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return;
  }
  try {
    platform::WriteFileReplacing(aTarget, content, kCopyMode);
  } catch (const std::runtime_error&) {
    // As documented: a copy that fails leaves the defaults.
  }
}

// Makes sure aDataPath + aFileName exists by copying the template once, unless the file must
// already be there.
std::string Locate(const std::string& aDataPath, const std::string& aApplicationPath,
                   const std::string& aFileName, bool aMustExist) {
  const std::string path = aDataPath + aFileName;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    if (aMustExist) {
      throw TConfigurationMissing(
          "The configuration file was used at the previous start and is missing now; "
          "restore it (or restart the service to begin anew from the template)");
    }
    CopyTemplate(aApplicationPath + aFileName, path, aDataPath);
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

TConfiguration::TConfiguration(bool aMustExist)
    : TConfiguration(DataPath(), ApplicationPath(), ConfigurationFileName(), aMustExist) {}

TConfiguration::TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                               const std::string& aFileName, bool aMustExist)
    : TIniFile(Locate(aDataPath, aApplicationPath, aFileName, aMustExist)) {
  std::error_code error;
  fFound = std::filesystem::exists(FileName(), error);
}

} // namespace quillet::config
