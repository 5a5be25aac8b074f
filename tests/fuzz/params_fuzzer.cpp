// Query strings and form bodies: the request parameters, and the button lines the web server
// rewrites among them.
#include "fuzz_check.h"
#include "http/params.h"
#include "text/encoding.h"
#include "web/router.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  using namespace quillet;
  const std::string_view input = fuzz::Text(aData, aSize);
  fuzz::Check(text::IsValidUtf8(http::DecodeFormPiece(input)), "a decoded piece is not UTF-8");

  http::TParams params;
  params.AddEncoded(input);
  for (const std::string& line : params.Lines()) {
    fuzz::Check(text::IsValidUtf8(line), "a parameter line is not UTF-8");
    const std::string_view name = std::string_view(line).substr(0, line.find('='));
    fuzz::Check(params.Has(name), "a parameter is not found by its own name");
    params.Value(name);
  }
  web::RewriteButtonParams(params.Lines());
  return 0;
}
