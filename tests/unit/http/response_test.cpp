/*
 * Checks the parts a response is built from: HTTP dates, MIME types by file name, and the header
 * lines composed from a response object. Dates are tested in both directions and then in the
 * comparison that decides whether a file counts as unchanged. The header tests fill a response's
 * fields and expect either the finished lines or an exception.
 */
#include "http/http_date.h"
#include "http/request.h"
#include "http/response.h"
#include "http/response_headers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillet::http {
namespace {

using std::chrono::seconds;

TEST(HttpDate, FormatsRfc1123InGmt) {
  EXPECT_EQ(FormatHttpDate(std::chrono::system_clock::from_time_t(784111777)),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(std::chrono::system_clock::from_time_t(0)),
            "Thu, 01 Jan 1970 00:00:00 GMT");
}

// Besides the RFC 1123, RFC 850 and asctime forms, outer blanks, lower case and a parameter after
// ";" must not disturb the result. The two-digit year 94 has to become 1994.
TEST(HttpDate, ParsesTheThreeForms) {
  const auto expected = std::chrono::system_clock::from_time_t(784111777);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "  sun, 06 nov 1994 08:49:37 gmt ",
                           "Sun, 06 Nov 1994 08:49:37 GMT; length=3456"}) {
    auto parsed = ParseHttpDate(text);
    // Stops the test here on failure, because the next line dereferences the optional.
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(HttpDate, RejectsOtherText) {
  // Out-of-range fields must fail rather than roll over into the next day, and a missing zone or
  // extra words after it fail too.
  for (const char* text :
       {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
        "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT trailing"})
    EXPECT_FALSE(ParseHttpDate(text).has_value()) << text;
}

TEST(HttpDate, NotModifiedWithinTwoSeconds) {
  // The file lies 0.6 s past the header's second, as file systems keep fractions that the header
  // cannot carry. One second more gives 1.6 s and still matches, two give 2.6 s and do not. Three
  // seconds less give -2.4 s, so an older file counts as changed too.
  const auto file =
      std::chrono::system_clock::from_time_t(784111777) + std::chrono::milliseconds(600);
  const std::string header = "Sun, 06 Nov 1994 08:49:37 GMT";
  EXPECT_TRUE(IsNotModifiedSince(header, file));
  EXPECT_TRUE(IsNotModifiedSince(header, file + seconds(1)));
  EXPECT_FALSE(IsNotModifiedSince(header, file + seconds(2)));
  EXPECT_TRUE(IsNotModifiedSince(header, file - seconds(2))); // 1.4 s after the header's time
  EXPECT_FALSE(IsNotModifiedSince(header, file - seconds(3)));
  EXPECT_FALSE(IsNotModifiedSince("garbage", file));
}

TEST(Mime, TableAndFallback) {
  // The extension is matched without regard to case; a missing or unknown one falls back to the
  // general binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css"},
      {"a.png", "image/x-png"},
      {"A.ICO", "image/x-icon"},
      {"a.wav", "audio/x-wav"},
      {"a.jpg", "image/jpeg"},
      {"a.pdf", "application/pdf"},
      {"a.html", "text/html"},
      {"a.txt", "text/plain"},
      {"a", "application/octet-stream"},
      {"a.qqqzz", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases)
    EXPECT_EQ(MimeTypeOf(name), type) << name;
}

TEST(ResponseHeaders, ContentTypeRules) {
  // Without a type, a body makes the answer HTML and an empty body leaves the type empty. Text
  // types gain the UTF-8 charset unless they name one, and the spelling given is kept.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "<p>x</p>", "text/html; charset=utf-8"},
      {"", "", ""},
      {"text/plain", "x", "text/plain; charset=utf-8"},
      {"text/html; charset=iso-8859-1", "x", "text/html; charset=iso-8859-1"},
      {"image/jpeg", "x", "image/jpeg"},
      {"TEXT/CSS", "", "TEXT/CSS; charset=utf-8"},
  };
  for (const auto& [type, content, expected] : cases) {
    TResponse response;
    response.ContentType = type;
    response.ContentText = content;
    EXPECT_EQ(EffectiveContentType(response), expected) << type << " / " << content;
  }
}

TEST(ResponseHeaders, RefusesLinesThatWouldSplitTheAnswer) {
  // Besides malformed names and embedded line breaks, Content-Length and Connection are refused in
  // any case of letters, so custom lines cannot contradict the message framing.
  const std::vector<std::string> bad[] = {
      {"no colon"},         {": no name"},   {"Content-Length: 5"}, {"connection: keep-alive"},
      {"X-A: 1\r\nX-B: 2"}, {"Bad Name: 1"},
  };
  for (const auto& lines : bad) {
    TResponse response;
    response.CustomHeaders = lines;
    EXPECT_THROW(ComposeHeaders(response, "S", {}), std::runtime_error) << lines[0];
  }
  // The redirect target ends up in a header as well, so a line break in it must be refused just
  // like one in a custom line.
  TResponse response;
  response.Redirect("http://x/\r\nSet-Cookie: a=1");
  EXPECT_THROW(ComposeHeaders(response, "S", {}), std::runtime_error);
}

TEST(ResponseHeaders, CustomDateReplacesTheServersOwn) {
  TResponse response;
  response.CustomHeaders.push_back("Date: Sun, 06 Nov 1994 08:49:37 GMT");
  int dates = 0;
  // The time passed in is the present, so a date added by the server would differ from the 1994
  // one and also raise the count to two.
  for (const THeaderLine& line : ComposeHeaders(response, "S", std::chrono::system_clock::now()))
    if (line.Name == "Date") {
      ++dates;
      EXPECT_EQ(line.Value, "Sun, 06 Nov 1994 08:49:37 GMT");
    }
  EXPECT_EQ(dates, 1);
}

TEST(Response, SetResponseNoClearsTheReason) {
  TResponse response;
  response.ResponseText = "Document not found";
  // A reason text left from an earlier status must not go out with the new one.
  response.SetResponseNo(200);
  EXPECT_EQ(response.ResponseText, "");
  response.Redirect("/r/favicon.ico");
  EXPECT_EQ(response.ResponseNo, 302);
  EXPECT_EQ(response.Location, "/r/favicon.ico");
}

} // namespace
} // namespace quillet::http
