/*
 * Lets a request through to Answer only when its client's address is in the allowed list.
 */
#include "admin/guarded_environment.h"

#include "http/request.h"
#include "http/response.h"

namespace quillet::admin {

void TGuardedEnvironment::ExecuteRequest(env::TEnvironmentRequest aRequest,
                                         http::TResponse& aResponseInfo) {
  // Without IdInfo there is no address to check, so the request is refused too.
  if (aRequest.IdInfo == nullptr || !fAllowed.Contains(aRequest.IdInfo->RemoteIP)) {
    aResponseInfo.SetResponseNo(403);
    aResponseInfo.ContentType = "text/plain; charset=utf-8";
    aResponseInfo.ContentText = "Kein Zugriff von dieser Adresse (AdminAddresses).\n";
    return;
  }
  Answer(aRequest, aResponseInfo);
}

} // namespace quillet::admin
