#pragma once

#include "config/ini_file.h"

#include <string>

namespace quillet::config {

// The server's INI file: the executable's name with ".ini", in DataPath(). When it is missing
// there, the file of that name beside the executable is copied once (never over an existing
// file), so an installation ships its template and the administrator edits the copy. A folder
// that cannot be created or a missing template raise nothing: every read then gives its default.
// The file is read once, when the object is made; edits take effect at the next start.
class TConfiguration : public TIniFile {
public:
  TConfiguration();

protected:
  // The same with the folders and the file name given (ending with "/"), for tests.
  TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                 const std::string& aFileName);
};

// "quillet.ini" for the executable "quillet".
std::string ConfigurationFileName();

} // namespace quillet::config
