#pragma once

#include "support/raw_http_server.h"

#include <string>

namespace quillet::test {

// A NAV whose codeunit never sets the session identifier: SessionInit answers with the
// placeholder it was sent, for every user, so every login gets the same NAV session. Companies
// accepts everyone; anything else fails.
class EchoingNav {
public:
  std::string BaseURL() const;

private:
  static std::string Answer(const std::string& aRequest);

  RawHttpServer fServer{&EchoingNav::Answer};
};

} // namespace quillet::test
