/*
 * Writes the answer as one plain text, from the product's identity through the request's own data
 * to the address of each environment that is not internal, and keeps nothing between requests.
 */
#include "setup/info_environment.h"

#include "env/environments.h"
#include "http/request.h"
#include "http/response.h"
#include "nalo/project.h"
#include "text/encoding.h"

namespace quillet::setup {

void TInfoEnvironment::ExecuteRequest(env::TEnvironmentRequest aRequest,
                                      http::TResponse& aResponseInfo) {
  const auto& project = nalo::Project();
  // Header bytes that are not UTF-8 are taken as Latin-1, so the page stays valid UTF-8.
  const std::string userAgent = text::BytesToUtf8(aRequest.IdInfo->UserAgent());

  std::string body;
  body += project.Product().NameAndVersion() + "\n";
  body += project.Company().Copyright() + "\n\n";
  body += "Remote IP:\t" + aRequest.IdInfo->RemoteIP + "\n";
  body += "User Agent:\t" + userAgent + "\n";
  body += "Device:\t\t" + http::ToString(aRequest.UserAgent.Device) + "\n";
  body += "OS:\t\t" + http::ToString(aRequest.UserAgent.OS);
  // The OS line has no line end of its own because each address brings "\n\n" in front; with no
  // address to list, the text ends right there.
  for (const auto& entry : aRequest.Environments->Entries()) {
    if (!entry.Environment->IsInternal()) {
      body += "\n\n" + entry.Environment->URI;
    }
  }

  aResponseInfo.ContentType = "text/plain; charset=utf-8";
  aResponseInfo.ContentText = std::move(body);
}

} // namespace quillet::setup
