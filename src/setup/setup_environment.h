#pragma once

#include "env/environment.h"
#include "setup/setup_file_budget.h"

#include <filesystem>
#include <string>

namespace quillet::render {
class TTemplateBuilder;
} // namespace quillet::render

namespace quillet::setup {

// The built-in environment "setup": the pages an administrator uses to put terminals into
// service (menu, downloads, QR codes with printable sheets, the terminal's start-up file, the
// client simulator). No login; nothing kept between requests but the account of the files its
// QR pages wrote.
class TSetupEnvironment : public env::TInternalEnvironment {
public:
  void ExecuteRequest(env::TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) override;

  // Writes the start-up file for a terminal into aFilename: start page aStartPage; favorites
  // the company's web site, every configured environment of aEnvironments in registry order,
  // and "Setup" (this environment's URI).
  void CreateStartupFile(const env::TEnvironments& aEnvironments,
                         const std::filesystem::path& aFilename,
                         const std::string& aStartPage) const;

private:
  // "startupdatei.html": the list of environments, or the file for the one named by "key".
  void StartupFile(const env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) const;

  // The server's generated files, where the QR codes go.
  env::TGeneratedFiles& Files() const;

  TSetupFileBudget fFileBudget;
};

// Adds the QR code of aData as an image and a link to its printable PDF sheet (title aTitle,
// subject aSubject) to aBuilder; both are published in aFiles. Empty data adds nothing. When the
// sheet could not be made the link is left out. Files for a code that holds credentials
// (aHoldsCredentials) live 15 minutes at most. Every file written is accounted for in aBudget.
void AddQRCodeSheet(const std::string& aTitle, const std::string& aData,
                    const std::string& aSubject, render::TTemplateBuilder& aBuilder,
                    env::TGeneratedFiles& aFiles, TSetupFileBudget& aBudget,
                    bool aHoldsCredentials = false);

} // namespace quillet::setup
