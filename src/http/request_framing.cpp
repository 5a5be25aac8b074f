/*
 * Judges the framing of a request from sizes and raw text, without reading from a connection
 * itself. TChunkedLimits keeps running totals for one request at a time: Start resets them, Chunk
 * adds to the body total, and Trailer only compares. Start must therefore come before the first
 * chunk of each request.
 */
#include "http/request_framing.h"

#include "http/ascii.h"

#include <algorithm>

namespace quillet::http {

namespace {

// A chunk line's size, its extensions and the line ends around it beyond those limits.
constexpr std::size_t kChunkLineFraming = 64;

} // namespace

std::size_t LeadingLineEnds(std::string_view aData) {
  // When the data is empty or all line ends, the search gives npos, the largest size_t, and min
  // turns it into the full length.
  return std::min(aData.find_first_not_of("\r\n"), aData.size());
}

bool TransferCodingsFrameTheBody(const std::vector<std::string_view>& aValues) {
  std::vector<std::string_view> codings;
  for (std::string_view value : aValues) {
    while (true) {
      const std::size_t comma = value.find(',');
      // Empty list elements are kept, so "chunked," ends with an empty coding and is refused.
      codings.push_back(TrimBlanks(value.substr(0, comma)));
      if (comma == std::string_view::npos)
        break;
      value.remove_prefix(comma + 1);
    }
  }
  if (codings.empty())
    return true; // no Transfer-Encoding: the length frames the body
  const auto chunked = [](std::string_view aCoding) {
    return EqualsIgnoringCase(aCoding, "chunked");
  };
  // The count refuses "chunked, chunked", which the test of the last coding alone would let pass.
  return chunked(codings.back()) && std::count_if(codings.begin(), codings.end(), chunked) == 1;
}

void TChunkedLimits::Start(std::size_t aHeadBytes) {
  fHeadBytes = aHeadBytes;
  fBodyBytes = 0;
}

bool TChunkedLimits::Chunk(std::uint64_t aSize, std::size_t aExtensionBytes) {
  fBodyBytes += aSize + aExtensionBytes;
  return fBodyBytes <= fMaxBodyBytes;
}

bool TChunkedLimits::Trailer(std::size_t aTrailerBytes) const {
  return fHeadBytes + aTrailerBytes <= fMaxHeaderBytes;
}

std::size_t TChunkedLimits::ReadBufferBound() const {
  // The larger limit is enough, as the buffer holds a chunk line or a trailer, not both: limits of
  // 1000 and 8000 give 8064.
  return std::max(fMaxBodyBytes, fMaxHeaderBytes) + kChunkLineFraming;
}

bool IsTrailerRest(std::string_view aRest) {
  if (aRest.starts_with("\r\n"))
    aRest.remove_prefix(2); // the end of the chunk data before
  const std::size_t digits = aRest.find_first_not_of("0123456789abcdefABCDEF");
  // No digits means no chunk size; digits up to the end mean that the line is still unfinished.
  if (digits == 0 || digits == std::string_view::npos)
    return false;
  if (aRest.substr(0, digits).find_first_not_of('0') != std::string_view::npos)
    return false; // a chunk with data
  // "0\r\nX-A: b" has its size line complete, so the trailer is what overflowed; "0;ext" without a
  // CRLF is still a chunk line.
  return aRest.find("\r\n", digits) != std::string_view::npos;
}

} // namespace quillet::http
