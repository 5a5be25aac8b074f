/*
 * Serves the set-up pages: ExecuteRequest compares the document name with fixed names and calls
 * the function that fills the response. Most pages start with NewPage, gain rows and are rendered
 * last; their relative links lead back here, partly with a query parameter that the next request
 * reads. The QR code pages share AddQRCodeSheet, which publishes files and reports each to the
 * file budget. The start-up file takes another way, through a temporary file whose bytes go into
 * the response before it is removed.
 */
#include "setup/setup_environment.h"

#include "config/folders.h"
#include "env/environments.h"
#include "env/published_media.h"
#include "http/params.h"
#include "http/request.h"
#include "http/response.h"
#include "nalo/project.h"
#include "platform/random.h"
#include "render/template_builder.h"
#include "setup/client_registry_file.h"
#include "setup/client_simulation_file.h"
#include "setup/download_answer.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace quillet::setup {

namespace {

using render::TTemplateBuilder;

// Caption goes into the page as ready HTML, so it must not hold a bare "<" or "&". File is both
// the name looked for in the resources folder and the last part of the link.
struct TDownload {
  const char* Caption;
  const char* File;
};

// Several versions share one object file: with only QUILLET-2009.fob installed, the first four
// rows become links and the other five show the note. The size has to match the number of entries,
// as a missing one would leave null pointers that Downloads turns into strings.
constexpr std::array<TDownload, 9> kDownloads{{
    {"Quillet Objekte für Dynamics NAV 2009", "QUILLET-2009.fob"},
    {"Quillet Objekte für Dynamics NAV 2009 SP1", "QUILLET-2009.fob"},
    {"Quillet Objekte für Dynamics NAV 2009 R2", "QUILLET-2009.fob"},
    {"Quillet Objekte für Dynamics NAV 2013", "QUILLET-2009.fob"},
    {"Quillet Objekte für Dynamics NAV 2013 R2", "QUILLET-2018.fob"},
    {"Quillet Objekte für Dynamics NAV 2015", "QUILLET-2018.fob"},
    {"Quillet Objekte für Dynamics NAV 2016", "QUILLET-2018.fob"},
    {"Quillet Objekte für Dynamics NAV 2017", "QUILLET-2018.fob"},
    {"Quillet Objekte für Dynamics NAV 2018", "QUILLET-2018.fob"},
}};

// A request without parameters reads like one with an empty value, so the pages need no null check
// of their own.
std::string Param(const env::TEnvironmentRequest& aRequest, std::string_view aName) {
  return aRequest.Params != nullptr ? aRequest.Params->Value(aName) : std::string();
}

// A value placed after "?name=" in a link: characters that would end or change the query (such
// as "&", "#", "+", "%", blanks) are percent-encoded; an ordinary address stays readable.
std::string QueryValue(std::string_view aText) {
  std::string result;
  for (const char c : aText) {
    // Where char is signed, a byte above 127 would be negative and print as more than two hex
    // digits. Taken as unsigned, "ü" (bytes C3 BC) gives "%C3%BC", and "a b&c" gives "a%20b%26c".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') ||
        std::string_view("-._~:/").find(c) != std::string_view::npos) {
      result += c;
    } else {
      // Room for "%", two hex digits and the closing zero.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      result += escape;
    }
  }
  return result;
}

// A page of this environment: a builder with its defaults, the title and a header row.
std::unique_ptr<TTemplateBuilder> NewPage(const std::string& aTitle) {
  auto builder = std::make_unique<TTemplateBuilder>();
  builder->Title = aTitle;
  builder->Header(aTitle);
  return builder;
}

// A two-cell row: an empty label, the HTML in the bold value cell.
void ValueRow(TTemplateBuilder& aBuilder, const std::string& aHTML) {
  // aHTML must not be empty: Text would then choose its one-cell layout and the row would lose its
  // second column.
  aBuilder.Text("", aHTML, false);
}

// One cell across both columns holding the HTML.
void LineRow(TTemplateBuilder& aBuilder, const std::string& aHTML) {
  // The empty value is what makes Text write a single cell across both columns.
  aBuilder.Text(aHTML, "", false);
}

void EmptyRow(TTemplateBuilder& aBuilder) {
  // With both strings empty, Text writes one blank label cell, used as a gap between groups of
  // rows.
  aBuilder.Text("", "", true);
}

void Menu(http::TResponse& aResponse) {
  auto page = NewPage("Einrichtung");
  // These names must stay equal to the ones ExecuteRequest compares with.
  ValueRow(*page, "<a href=\"qrcode.html\">QR-Code anzeigen</a><br />"
                  "<a href=\"startupdatei.html\">Startupdatei erzeugen</a><br />"
                  "<a href=\"client-simulator.html\">Client Simulator</a><br />"
                  "<a href=\"downloads.html\">Downloads</a>");
  aResponse.ContentText = page->Render();
}

// Whether the resource environment serves aFile: a regular file directly in Resources/ (a link
// in its place is not served).
bool Installed(const std::string& aFile) {
  struct stat info {};
  return ::lstat((config::ResourcesPath() + aFile).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The NAV objects come from the NAV partner, not with Quillet: an object file that the
// installation does not have in Resources/ gets that note instead of a link that answers 404.
// Looked at with every request, so files put there later show at once.
void Downloads(http::TResponse& aResponse) {
  auto page = NewPage("Downloads");
  for (const auto& download : kDownloads) {
    if (Installed(download.File)) {
      ValueRow(*page,
               std::string("<a href=\"/r/") + download.File + "\">" + download.Caption + "</a>");
    } else {
      ValueRow(*page, std::string(download.Caption) +
                          " (nicht installiert: erhältlich bei Ihrem NAV-Partner, als " +
                          download.File + " in den Ordner Resources/ legen)");
    }
  }
  EmptyRow(*page);
  ValueRow(*page, "<a href=\"/r/QUILLET-Manual.html\">Quillet Handbuch</a>");
  aResponse.ContentText = page->Render();
}

void QRCodeMenu(http::TResponse& aResponse) {
  auto page = NewPage("QR-Code anzeigen");
  LineRow(*page, "<a href=\"qrcode-zugangspunkt.html\">QR-Code für Zugangspunkt</a>");
  LineRow(*page, "<a href=\"qrcode-login.html\">QR-Code für Anmeldung</a>");
  LineRow(*page, "<a href=\"qrcode-text.html\">QR-Code für individuellen Text</a>");
  aResponse.ContentText = page->Render();
}

void QRCodeAccessPoint(const env::TEnvironmentRequest& aRequest, http::TResponse& aResponse,
                       env::TGeneratedFiles& aFiles, TSetupFileBudget& aBudget) {
  const std::string title = "QR-Code für Zugangspunkt";
  auto page = NewPage(title);
  // Two passes over the same list put the environments that are not internal first and the
  // internal ones after them, each group closed by a blank row.
  for (const bool internal : {false, true}) {
    for (const auto& entry : aRequest.Environments->Entries()) {
      if (entry.Environment->IsInternal() == internal) {
        const std::string& uri = entry.Environment->URI;
        // The address is needed in two forms: percent-encoded in the link and HTML-escaped as
        // visible text. A link of only "?url=" stays on this document, so following it loads the
        // same page with the code added.
        LineRow(*page,
                "<a href=\"?url=" + QueryValue(uri) + "\">" + render::EscapeHTML(uri) + "</a>");
      }
    }
    EmptyRow(*page);
  }
  // Empty on the first visit; AddQRCodeSheet then adds nothing and only the list of links is
  // shown.
  const std::string url = Param(aRequest, "url");
  AddQRCodeSheet(title, url, url, *page, aFiles, aBudget);
  aResponse.ContentText = page->Render();
}

void QRCodeLogin(const env::TEnvironmentRequest& aRequest, http::TResponse& aResponse,
                 env::TGeneratedFiles& aFiles, TSetupFileBudget& aBudget) {
  const std::string title = "QR-Code für Anmeldung";
  const std::string username = Param(aRequest, "username");
  const std::string password = Param(aRequest, "password");
  auto page = NewPage(title);
  page->Input("Benutzername", "username", username, render::tbitText);
  // Shown on purpose: the administrator checks what the code will hold.
  page->Input("Kennwort (wird angezeigt)", "password", password, render::tbitText);
  page->Button("QR-Code erzeugen", "submit");
  // Until both values are there, only the form appears, filled with what was sent so far.
  if (!username.empty() && !password.empty()) {
    // The code holds name and password with a tab between them, while the subject is the name
    // alone. The last argument marks the files as holding credentials.
    AddQRCodeSheet(title, username + "\t" + password, username, *page, aFiles, aBudget, true);
  }
  aResponse.ContentText = page->Render();
}

void QRCodeText(const env::TEnvironmentRequest& aRequest, http::TResponse& aResponse,
                env::TGeneratedFiles& aFiles, TSetupFileBudget& aBudget) {
  const std::string title = "QR-Code für individuellen Text";
  const std::string text = Param(aRequest, "text");
  auto page = NewPage(title);
  page->Input("Text", "text", text, render::tbitText);
  page->Button("QR-Code erzeugen", "submit");
  // No check for an empty text is needed here, as AddQRCodeSheet returns at once for empty data.
  AddQRCodeSheet(title, text, text, *page, aFiles, aBudget);
  aResponse.ContentText = page->Render();
}

void ClientSimulator(http::TResponse& aResponse) {
  TClientSimulationFile file(std::filesystem::path(config::ResourcesPath()) /
                             kSimulatorTemplateName);
  file.SetStartPage("/");
  aResponse.ContentText = file.Render();
}

void StartupList(const env::TEnvironmentRequest& aRequest, http::TResponse& aResponse) {
  auto page = NewPage("Startupdatei erzeugen");
  for (const auto& entry : aRequest.Environments->Entries()) {
    if (!entry.Environment->Code.empty()) {
      // The link carries the entry's key, which StartupFile looks up again with Find; the address
      // is only what the reader sees.
      LineRow(*page, "<a href=\"?key=" + QueryValue(entry.Key) + "\">" +
                         render::EscapeHTML(entry.Environment->URI) + "</a>");
    }
  }
  aResponse.ContentText = page->Render();
}

} // namespace

void AddQRCodeSheet(const std::string& aTitle, const std::string& aData,
                    const std::string& aSubject, TTemplateBuilder& aBuilder,
                    env::TGeneratedFiles& aFiles, TSetupFileBudget& aBudget,
                    bool aHoldsCredentials) {
  // Empty data is the normal case of a page opened without input: no file is made and the budget
  // is not touched.
  if (aData.empty()) {
    return;
  }
  // Files that hold credentials get the short lifetime of credentials.
  const env::TPublishedFile image = env::PublishQRCodeImage(aFiles, aData, aHoldsCredentials);
  // Reported before the sheet is published, so an exception from that second step cannot leave the
  // image out of the budget.
  aBudget.Written(aFiles, image);
  const env::TPublishedFile sheet =
      env::PublishQRCodeSheet(aFiles, aTitle, aData, aSubject, aHoldsCredentials);
  aBudget.Written(aFiles, sheet);
  aBuilder.Image(image.URL);
  // Without a sheet address the page shows the image alone, with no print link.
  if (!sheet.URL.empty()) {
    LineRow(aBuilder, "<center><a href=\"" + sheet.URL + "\">Drucken per PDF</a></center>");
  }
}

void TSetupEnvironment::CreateStartupFile(const env::TEnvironments& aEnvironments,
                                          const std::filesystem::path& aFilename,
                                          const std::string& aStartPage) const {
  const auto& company = nalo::Project().Company();
  // The constructor already adds the company as first favorite, so the file lists the company,
  // then the environments that are not internal in their own order, then the set-up pages.
  TClientRegistryFile file(company.Name(), company.Website(),
                           std::filesystem::path(config::ResourcesPath()) / kStartupTemplateName);
  file.SetStartPage(aStartPage);
  for (const auto& entry : aEnvironments.Entries()) {
    if (!entry.Environment->IsInternal()) {
      file.AddFavorite(entry.Environment->Code, entry.Environment->URI);
    }
  }
  file.AddFavorite("Setup", URI);
  file.SaveToFile(aFilename);
}

env::TGeneratedFiles& TSetupEnvironment::Files() const {
  // Only the QR code branches call this, so the other set-up pages work without GeneratedFiles
  // being set; for the QR pages it has to be set before the first request.
  if (GeneratedFiles == nullptr)
    throw std::logic_error("The set-up pages have no generated files to write QR codes into");
  return *GeneratedFiles;
}

void TSetupEnvironment::ExecuteRequest(env::TEnvironmentRequest aRequest,
                                       http::TResponse& aResponseInfo) {
  const std::string& document = aRequest.Document;
  // The names are compared exactly, and a document that matches none of them leaves the response
  // as it was passed in.
  if (document.empty()) {
    Menu(aResponseInfo);
  } else if (document == "downloads.html") {
    Downloads(aResponseInfo);
  } else if (document == "qrcode.html") {
    QRCodeMenu(aResponseInfo);
  } else if (document == "qrcode-zugangspunkt.html") {
    QRCodeAccessPoint(aRequest, aResponseInfo, Files(), fFileBudget);
  } else if (document == "qrcode-login.html") {
    QRCodeLogin(aRequest, aResponseInfo, Files(), fFileBudget);
  } else if (document == "qrcode-text.html") {
    QRCodeText(aRequest, aResponseInfo, Files(), fFileBudget);
  } else if (document == "client-simulator.html") {
    ClientSimulator(aResponseInfo);
  } else if (document == "startupdatei.html") {
    StartupFile(aRequest, aResponseInfo);
  }
}

void TSetupEnvironment::StartupFile(const env::TEnvironmentRequest& aRequest,
                                    http::TResponse& aResponseInfo) const {
  const std::string key = Param(aRequest, "key");
  // Without a key the page offers the choice of environments; its links come back to this method
  // with the key set.
  if (key.empty()) {
    StartupList(aRequest, aResponseInfo);
    return;
  }
  const env::TEnvironment* environment = aRequest.Environments->Find(key);
  // A key that no environment has ends here, before any file is made and with the response
  // unchanged.
  if (environment == nullptr) {
    return;
  }
  // Every request writes its own file, so concurrent downloads never see each other's; the
  // answer carries the bytes, so the file goes as soon as it has been read.
  config::CreateTempPath();
  const auto file =
      std::filesystem::path(config::TempPath()) / platform::NewGeneratedFileName(".reg");
  // Set up before the file exists, so a file left half written by an exception in
  // CreateStartupFile is removed as well.
  const TRemoveFileGuard removeFile(file);
  // The key decides only the start page; the favorites are the same whichever environment was
  // chosen.
  CreateStartupFile(*aRequest.Environments, file, environment->URI);
  // The download is offered under the fixed template name, not under the generated name of the
  // temporary file.
  AnswerWithDownload(*aRequest.IdInfo, aResponseInfo, file, kStartupTemplateName);
}

} // namespace quillet::setup
