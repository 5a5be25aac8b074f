/*
 * Checks the rules for chunked request bodies: which transfer codings mark the body's end, how
 * many bytes chunks and trailers may take, and whether unread input already belongs to the
 * trailer.
 */
#include "http/request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::http {
namespace {

TEST(RequestFraming, OnlyCodingsEndingInOneChunkedFrameTheBody) {
  struct TCase {
    std::vector<std::string_view> Values;
    bool Framed;
  };
  // Several values act as one joined list, so "chunked" must be its last coding and appear once,
  // even across values.
  const TCase cases[] = {
      {{}, true},
      {{"chunked"}, true},
      {{"Chunked"}, true},
      {{"gzip, chunked"}, true},
      {{"gzip", " chunked "}, true},
      {{"xchunked"}, false},
      {{"chunked, identity"}, false},
      {{"chunked", "identity"}, false},
      {{"identity"}, false},
      {{"gzip"}, false},
      {{""}, false},
      {{"chunked,"}, false},
      {{"chunked, chunked"}, false},
      {{"chunked", "chunked"}, false},
      {{"chunked;q=1"}, false},
  };
  for (const TCase& c : cases) {
    std::string shown;
    for (std::string_view value : c.Values)
      shown += "[" + std::string(value) + "]";
    EXPECT_EQ(TransferCodingsFrameTheBody(c.Values), c.Framed) << shown;
  }
}

TEST(RequestFraming, ExtensionsCountAgainstTheBodyTrailerAgainstTheHead) {
  // The body may take 1000 bytes and the head 300, of which Start(200) leaves 100 for the trailer.
  TChunkedLimits limits(1000, 300);
  limits.Start(200);
  EXPECT_TRUE(limits.Chunk(500, 0));
  EXPECT_TRUE(limits.Chunk(100, 400)); // exactly the limit
  EXPECT_FALSE(limits.Chunk(0, 1));    // the last chunk's extension is one byte too many
  // Starting again clears the body count; otherwise 900 more bytes would not fit after the 1000
  // above.
  limits.Start(200);
  EXPECT_TRUE(limits.Chunk(900, 0));
  EXPECT_TRUE(limits.Trailer(100));
  EXPECT_FALSE(limits.Trailer(101));
  EXPECT_GE(limits.ReadBufferBound(), 1000u);
}

// The size line must be zero, in however many digits, and complete: "0;ext=aaaaaaaa" has no line
// end yet, so it still counts as chunk data.
TEST(RequestFraming, AnOverflowingRestIsATrailerOnlyAfterTheLastChunksLine) {
  EXPECT_TRUE(IsTrailerRest("0\r\nX-Long: aaaa"));
  EXPECT_TRUE(IsTrailerRest("\r\n000;ext=1\r\nX-Long: aaaa"));
  EXPECT_FALSE(IsTrailerRest("0;ext=aaaaaaaa"));
  EXPECT_FALSE(IsTrailerRest("\r\n10;ext=aaaaaaaa"));
  EXPECT_FALSE(IsTrailerRest("10\r\n"));
  EXPECT_FALSE(IsTrailerRest(";ext"));
  EXPECT_FALSE(IsTrailerRest(""));
}

} // namespace
} // namespace quillet::http
