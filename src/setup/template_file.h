#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The deployment templates of the set-up pages (start-up file, client simulator): reading them
// in the encoding they were saved in, and rendering them as Mustache templates.
namespace quillet::setup {

class TTemplateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Template bytes as UTF-8: a byte-order mark names the encoding (UTF-8, UTF-16 LE or BE) and is
// dropped; without one the bytes are taken as UTF-8 when they are valid UTF-8, else as
// Windows-1252 (what editors on Windows save).
std::string DecodeTemplateBytes(std::string_view aBytes);

// Reads a template file and decodes it; a missing or unreadable file raises TTemplateError.
std::string ReadTemplateFile(const std::filesystem::path& aFile);

// Escapes a value placed with double braces.
using TTemplateEscape = std::function<std::string(const std::string&)>;

// A value inside a double-quoted string of a registry file: backslash and double quote get a
// backslash; line breaks, which would end the entry, become blanks.
std::string RegistryStringEscape(const std::string& aText);

// One favorite or other item of a list in a template context.
struct TTemplateItem {
  std::vector<std::pair<std::string, std::string>> Values;
};

// The context of a deployment template: named texts and named lists of items.
struct TTemplateContext {
  std::vector<std::pair<std::string, std::string>> Values;
  std::vector<std::pair<std::string, std::vector<TTemplateItem>>> Lists;
};

// Renders aSource with aContext (no partials). aTemplateName names the template in errors.
std::string RenderTemplate(const std::string& aSource, const TTemplateContext& aContext,
                           const TTemplateEscape& aEscape, const std::string& aTemplateName);

// Splits a text into lines at CR LF, CR or LF (a final line break ends the last line rather
// than starting an empty one) and writes each line followed by CR LF.
std::string NormalizeLineEndsCRLF(std::string_view aText);

} // namespace quillet::setup
