// The User-Agent header: the browser classification and its display names.
#include "fuzz_check.h"
#include "http/user_agent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  using namespace quillet;
  const std::string_view header = fuzz::Text(aData, aSize);
  const http::TUserAgent agent = http::ClassifyUserAgent(header);
  // A second call must agree with the first, so the classification may not depend on anything left
  // over from an earlier call.
  fuzz::Check(agent == http::ClassifyUserAgent(header), "the same header classified twice differs");
  // Whatever the header holds, even nothing, both names must have text.
  fuzz::Check(!http::ToString(agent.Device).empty(), "a device without a display name");
  fuzz::Check(!http::ToString(agent.OS).empty(), "a system without a display name");
  return 0;
}
