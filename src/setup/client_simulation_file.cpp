/*
 * Fills the simulator template with a single value, the start page, which is empty until
 * SetStartPage is called. Render keeps no result, so a later start page shows in the next call.
 */
#include "setup/client_simulation_file.h"

#include "render/template.h"
#include "setup/template_file.h"

namespace quillet::setup {

TClientSimulationFile::TClientSimulationFile(std::filesystem::path aTemplateFile)
    : fTemplateFile(std::move(aTemplateFile)) {}

std::string TClientSimulationFile::Render() const {
  TTemplateContext context;
  context.Values.emplace_back("StartPage", fStartPage);
  return RenderTemplate(
      ReadTemplateFile(fTemplateFile), context,
      [](const std::string& aText) { return render::EscapeHTML(aText); }, fTemplateFile.string());
}

} // namespace quillet::setup
