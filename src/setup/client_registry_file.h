#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::setup {

// The start-up template's file name in the resources folder; also the name the download is
// offered under.
inline constexpr const char* kStartupTemplateName = "fennick-hhs-startup.reg";

struct TClientRegistryFileFavorite {
  std::string Name; // display name
  std::string Link; // address the favorite opens
};

using TClientRegistryFileFavorites = std::vector<TClientRegistryFileFavorite>;

// The start-up registry file of a terminal's browser: a start page and favorites, rendered
// through the start-up template. The template sees "StartPage" and "Favorites" (items with
// "Name" and "Link"); values placed with double braces are escaped for a registry string.
class TClientRegistryFile {
public:
  // The first favorite is the company (every "®" removed from its name) linked to its web site.
  TClientRegistryFile(const std::string& aCompanyName, const std::string& aCompanyWebsite,
                      std::filesystem::path aTemplateFile);

  const std::string& StartPage() const { return fStartPage; }
  void SetStartPage(const std::string& aStartPage) { fStartPage = aStartPage; }
  const TClientRegistryFileFavorites& Favorites() const { return fFavorites; }
  void AddFavorite(const std::string& aName, const std::string& aLink);

  // The rendered template as UTF-8 text, line ends as the template has them.
  std::string Render() const;
  // Renders and writes the file for a Windows terminal: Windows-1252 (characters it cannot
  // hold become "?"), no byte-order mark, CR LF after every line. Replaces an existing file;
  // raises when the template or the target fails.
  void SaveToFile(const std::filesystem::path& aFilename) const;

private:
  std::filesystem::path fTemplateFile;
  std::string fStartPage;
  TClientRegistryFileFavorites fFavorites;
};

// "Fennick® GmbH" gives "Fennick GmbH".
std::string RemoveRegisteredSign(const std::string& aText);

} // namespace quillet::setup
