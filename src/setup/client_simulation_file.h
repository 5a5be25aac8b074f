#pragma once

#include <filesystem>
#include <string>

namespace quillet::setup {

// The client simulator template's file name in the resources folder.
inline constexpr const char* kSimulatorTemplateName = "client-simulator.html";

// The client simulator page, rendered from its template with the context "StartPage"
// (HTML-escaped where placed with double braces).
class TClientSimulationFile {
public:
  explicit TClientSimulationFile(std::filesystem::path aTemplateFile);

  const std::string& StartPage() const { return fStartPage; }
  void SetStartPage(const std::string& aStartPage) { fStartPage = aStartPage; }

  // The rendered page (UTF-8); raises when the template is missing or invalid.
  std::string Render() const;

private:
  std::filesystem::path fTemplateFile;
  std::string fStartPage;
};

} // namespace quillet::setup
