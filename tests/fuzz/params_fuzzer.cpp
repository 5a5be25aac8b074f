// Query strings and form bodies: the request parameters, and the pressed buttons the web server
// rewrites among them.
#include "fuzz_check.h"
#include "http/params.h"
#include "text/encoding.h"
#include "web/router.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  using namespace quillet;
  const std::string_view input = fuzz::Text(aData, aSize);
  // The whole input is decoded as a single piece first, with any "&" or "=" still in it.
  fuzz::Check(text::IsValidUtf8(http::DecodeFormPiece(input)), "a decoded piece is not UTF-8");

  http::TParams params;
  params.AddEncoded(input);
  for (const http::TParam& param : params.Items()) {
    fuzz::Check(text::IsValidUtf8(param.Name) && text::IsValidUtf8(param.Value),
                "a parameter is not UTF-8");
    fuzz::Check(!param.Flag || param.Value.empty(), "a flag has a value");
    fuzz::Check(params.Has(param.Name), "a parameter is not found by its own name");
    // One name may occur both as a flag and with a value. Both lookups must then succeed, so
    // neither may judge by the first item of that name alone.
    fuzz::Check(param.Flag ? params.HasFlag(param.Name) : params.HasValue(param.Name),
                "a parameter is not found as what it is");
    // The answer is dropped: the call only has to return without a crash.
    params.Value(param.Name);
  }
  // Taken beforehand because the rewrite works on params in place.
  const std::size_t count = params.Items().size();
  web::RewriteButtonParams(params);
  fuzz::Check(params.Items().size() == count, "the button rewrite changed the number of values");
  return 0;
}
