#pragma once

#include "nav/soap.h"

#include <string>

namespace quillet::nav::test {

// A stand-in for the HTTP transport: records what a proxy sends and answers with a canned
// HTTP answer.
struct TCapture {
  std::string Action;
  std::string Envelope;
  THttpAnswer Answer{200, {}};

  TSoapCall Call() {
    return [this](const std::string& aAction, const std::string& aEnvelope) {
      Action = aAction;
      Envelope = aEnvelope;
      return Answer;
    };
  }
};

std::string ReadFixture(const std::string& aName);

} // namespace quillet::nav::test
