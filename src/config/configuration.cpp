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

// Copies the template once. Failures raise nothing, the reads then take their defaults; the
// answer says why there is no copy (empty: copied, or no template to copy).
std::string CopyTemplate(const std::string& aTemplate, const std::string& aTarget,
                         const std::string& aDataPath) {
  std::error_code error;
  std::filesystem::create_directories(aDataPath, error);
  std::ifstream in(aTemplate, std::ios::binary);
  if (!in) {
    return {};
  }
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return "the template cannot be read";
  }
  try {
    platform::WriteFileReplacing(aTarget, content, kCopyMode);
  } catch (const std::runtime_error& e) {
    // As documented: a copy that fails leaves the defaults.
    return e.what();
  }
  return {};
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

// Makes sure aDataPath + aFileName exists by copying the template once, unless the file must
// already be there.
TConfiguration::TLocated TConfiguration::Locate(const std::string& aDataPath,
                                                const std::string& aApplicationPath,
                                                const std::string& aFileName, bool aMustExist) {
  TLocated located;
  located.Path = aDataPath + aFileName;
  located.Template = aApplicationPath + aFileName;
  std::error_code error;
  if (!std::filesystem::exists(located.Path, error)) {
    if (aMustExist) {
      throw TConfigurationMissing(
          "The configuration file was used at the previous start and is missing now; "
          "restore it (or restart the service to begin anew from the template)");
    }
    located.CopyError = CopyTemplate(located.Template, located.Path, aDataPath);
    located.Copied = std::filesystem::exists(located.Path, error);
  }
  return located;
}

TConfiguration::TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                               const std::string& aFileName, bool aMustExist)
    : TConfiguration(Locate(aDataPath, aApplicationPath, aFileName, aMustExist)) {}

TConfiguration::TConfiguration(TLocated aLocated)
    : TIniFile(aLocated.Path), fCopied(aLocated.Copied), fTemplate(std::move(aLocated.Template)),
      fCopyError(std::move(aLocated.CopyError)) {
  std::error_code error;
  fFound = std::filesystem::exists(FileName(), error);
}

} // namespace quillet::config
