/*
 * Collects a start page and favorites, fills the start-up template with them and writes the result
 * in the encoding and line ends a Windows terminal reads. The constructor puts the company first
 * and later AddFavorite calls append, so call order is list order. SaveToFile goes through Render,
 * which changes nothing in the object and can be repeated.
 */
#include "setup/client_registry_file.h"

#include "setup/template_file.h"
#include "text/encoding.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quillet::setup {

std::string RemoveRegisteredSign(const std::string& aText) {
  static const std::string sign = "\xC2\xAE"; // U+00AE in UTF-8
  std::string result = aText;
  // The search resumes where the sign was cut out, so signs in a row go too: in "A®®B" both are
  // found at byte 1.
  for (auto pos = result.find(sign); pos != std::string::npos; pos = result.find(sign, pos)) {
    result.erase(pos, sign.size());
  }
  return result;
}

TClientRegistryFile::TClientRegistryFile(const std::string& aCompanyName,
                                         const std::string& aCompanyWebsite,
                                         std::filesystem::path aTemplateFile)
    : fTemplateFile(std::move(aTemplateFile)) {
  AddFavorite(RemoveRegisteredSign(aCompanyName), aCompanyWebsite);
}

void TClientRegistryFile::AddFavorite(const std::string& aName, const std::string& aLink) {
  fFavorites.push_back({aName, aLink});
}

std::string TClientRegistryFile::Render() const {
  TTemplateContext context;
  context.Values.emplace_back("StartPage", fStartPage);
  std::vector<TTemplateItem> favorites;
  for (const auto& favorite : fFavorites) {
    favorites.push_back({{{"Name", favorite.Name}, {"Link", favorite.Link}}});
  }
  context.Lists.emplace_back("Favorites", std::move(favorites));
  return RenderTemplate(ReadTemplateFile(fTemplateFile), context, RegistryStringEscape,
                        fTemplateFile.string());
}

void TClientRegistryFile::SaveToFile(const std::filesystem::path& aFilename) const {
  // Rendered and converted before the target is opened, because opening truncates it: a template
  // that fails leaves an existing file as it was.
  const std::string bytes = text::Utf8ToWindows1252(NormalizeLineEndsCRLF(Render()), '?');
  std::ofstream out(aFilename, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::runtime_error("The start-up file \"" + aFilename.string() +
                             "\" cannot be written: " + std::strerror(errno));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a full disk may show only here.
  out.close();
  if (!out) {
    throw std::runtime_error("The start-up file \"" + aFilename.string() + "\" cannot be written.");
  }
}

} // namespace quillet::setup
