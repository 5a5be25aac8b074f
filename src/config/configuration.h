#pragma once

#include "config/ini_file.h"

#include <stdexcept>
#include <string>

namespace quillet::config {

// The configuration file was read at an earlier start of this process and is gone now.
class TConfigurationMissing : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The server's INI file: the executable's name with ".ini", in DataPath(). When it is missing
// there, the file of that name beside the executable is copied once (never over an existing
// file) with mode 0640, since it may hold the password key; so an installation ships its
// template and the administrator edits the copy. A folder that cannot be created or a missing
// template raise nothing: every read then gives its default. The file is read once, when the
// object is made; edits take effect at the next start.
class TConfiguration : public TIniFile {
public:
  // aMustExist: the file was found at an earlier start; a missing file then raises
  // TConfigurationMissing instead of starting on defaults (or on a fresh copy of the template).
  explicit TConfiguration(bool aMustExist = false);

  // Whether the file existed when it was read.
  bool Found() const { return fFound; }
  // Whether this object copied the file from the template (Found() is then true as well).
  bool Copied() const { return fCopied; }
  // The template beside the executable.
  const std::string& TemplateFileName() const { return fTemplate; }
  // Why there is no file although a template exists (the copy failed); empty otherwise.
  const std::string& CopyError() const { return fCopyError; }

protected:
  // The same with the folders and the file name given (ending with "/"), for tests.
  TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                 const std::string& aFileName, bool aMustExist = false);

private:
  struct TLocated {
    std::string Path;
    std::string Template;
    bool Copied = false;
    std::string CopyError;
  };
  explicit TConfiguration(TLocated aLocated);
  static TLocated Locate(const std::string& aDataPath, const std::string& aApplicationPath,
                         const std::string& aFileName, bool aMustExist);

  bool fFound = false;
  bool fCopied = false;
  std::string fTemplate;
  std::string fCopyError;
};

// "quillet.ini" for the executable "quillet".
std::string ConfigurationFileName();

} // namespace quillet::config
