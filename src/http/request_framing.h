#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The framing of requests beyond what the HTTP parser checks itself.
namespace quillet::http {

// How many line ends (CR, LF) begin aData. Empty lines where a request line belongs are skipped,
// as servers do: some clients end a body with an extra CRLF, which would otherwise spoil the
// next request on a kept connection.
std::size_t LeadingLineEnds(std::string_view aData);

// Whether the values of a request's Transfer-Encoding lines (in order; none: no such header)
// frame a body this server reads: the codings, taken as one list, end with "chunked", and
// "chunked" appears only there. Anything else ("xchunked", "chunked, identity", "gzip") leaves
// the body's end unknown; the request is refused with 400 and the connection closed, since
// reading on would take the body for the next request.
bool TransferCodingsFrameTheBody(const std::vector<std::string_view>& aValues);

// Counts what a chunked body carries besides its data: chunk extensions count against the body
// limit, the trailer against the header limit, as a longer body or head would.
class TChunkedLimits {
public:
  TChunkedLimits(std::size_t aMaxBodyBytes, std::size_t aMaxHeaderBytes)
      : fMaxBodyBytes(aMaxBodyBytes), fMaxHeaderBytes(aMaxHeaderBytes) {}

  // A new request whose head took aHeadBytes.
  void Start(std::size_t aHeadBytes);
  // A chunk of aSize data bytes with aExtensionBytes of extensions; false when data and
  // extensions so far exceed the body limit.
  bool Chunk(std::uint64_t aSize, std::size_t aExtensionBytes);
  // The trailer's fields took aTrailerBytes; false when head and trailer exceed the header limit.
  bool Trailer(std::size_t aTrailerBytes) const;

  // The most a read buffer must hold of a chunked body at once: a chunk line with its
  // extensions, or the last chunk with its trailer, each within its limit.
  std::size_t ReadBufferBound() const;

private:
  std::size_t fMaxBodyBytes;
  std::size_t fMaxHeaderBytes;
  std::size_t fHeadBytes = 0;
  std::uint64_t fBodyBytes = 0; // data and extensions
};

// What an unfinished rest of a chunked body that overflowed the read buffer is: true when it is
// the last chunk's trailer (the last chunk's line is complete), false when it is a chunk line
// (its extensions too long).
bool IsTrailerRest(std::string_view aRest);

} // namespace quillet::http
