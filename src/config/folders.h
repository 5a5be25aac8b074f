#pragma once

#include <stdexcept>
#include <string>

// The folders Quillet works in, derived from the product identity at every call.
// Every path ends with "/".
namespace quillet::config {

class TFolderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The folder of the running executable.
std::string ApplicationPath();
// $QUILLET_COMMON_APPDATA (else /var/lib) + "/<company>/QUILLET/": the configuration file,
// logos and style sheets of environments.
std::string DataPath();
// $TMPDIR (else /tmp) + "/<company>/QUILLET/": session files, generated files, page logs.
std::string TempPath();
// ApplicationPath() + "Resources/": the installed static files.
std::string ResourcesPath();

// Creates TempPath() with its missing parents; the folders below the system's temporary
// folder get mode 0700. Raises TFolderError when a folder cannot be created, is not a folder
// (a link, a file) or belongs to another user, since others could then read or replace
// session files.
void CreateTempPath();

} // namespace quillet::config
