#pragma once

#include "env/environment.h"
#include "http/address_list.h"

namespace quillet::admin {

// A built-in environment for administrators: it answers only clients whose address is in
// "AdminAddresses"; every other client gets 403 and nothing else happens.
class TGuardedEnvironment : public env::TInternalEnvironment {
public:
  explicit TGuardedEnvironment(http::TAddressList aAllowed) : fAllowed(std::move(aAllowed)) {}

  void ExecuteRequest(env::TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) final;

protected:
  // Answers a request of an allowed client.
  virtual void Answer(env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) = 0;

private:
  const http::TAddressList fAllowed;
};

} // namespace quillet::admin
