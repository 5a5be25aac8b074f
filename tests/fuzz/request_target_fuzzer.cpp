// The path of a request target: the canonical form, the split into environment, path and
// document, and the decoding and encoding of each segment.
#include "fuzz_check.h"
#include "http/path_segment.h"
#include "text/encoding.h"
#include "web/request_path.h"

namespace {

using namespace quillet;

void CheckSegment(std::string_view aSegment) {
  const std::string decoded = http::DecodePathSegment(aSegment);
  fuzz::Check(text::IsValidUtf8(decoded), "a decoded segment is not UTF-8");
  // Bytes that are not UTF-8 are exempt: they cannot come back unchanged, since the decoded text
  // must be valid UTF-8.
  if (aSegment.find('%') == std::string_view::npos && text::IsValidUtf8(aSegment))
    fuzz::Check(decoded == aSegment, "a segment without escapes changed when decoded");
  // Decoded text that still holds a "%" is left out of the round trip, which claims nothing about
  // it.
  if (decoded.find('%') == std::string::npos)
    fuzz::Check(http::DecodePathSegment(http::EncodePathSegment(decoded)) == decoded,
                "an encoded segment does not decode to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  const std::string_view path = fuzz::Text(aData, aSize);

  const std::string canonical = web::CanonicalPath(path);
  fuzz::Check(web::CanonicalPath(canonical) == canonical, "the canonical path is not canonical");

  // The raw path is split, not the canonical one, so repeated slashes must survive too: "/a/b/c"
  // has to join back to "a/b/c".
  const web::TURI uri = web::SplitURI(path);
  std::string joined = uri.Env;
  for (const auto& segment : uri.Path)
    joined += "/" + segment;
  // The search skips a leading slash. "/a" thus has no document and joins to "a", while "/a/" has
  // an empty one whose slash must still be added, giving "a/".
  const bool hasDocument = path.find('/', path.starts_with('/') ? 1 : 0) != std::string_view::npos;
  if (hasDocument)
    joined += "/" + uri.Document;
  fuzz::Check(joined == path.substr(path.starts_with('/') ? 1 : 0),
              "the split path does not join back to the path");

  CheckSegment(uri.Env);
  for (const auto& segment : uri.Path)
    CheckSegment(segment);
  CheckSegment(uri.Document);
  return 0;
}
