/*
 * Starts a server with a small handler in each test and checks both directions: how request line,
 * header fields, cookies, query and body reach the handler, and how what the handler sets becomes
 * status line, header and body. For the first direction RequestSeen records the request while the
 * server handles it, and the test reads the record after the client call has returned. RawExchange
 * serves where the request must go out exactly as written or the answer's bytes count.
 */
#include "server_fixture.h"

#include <mutex>

namespace quillet::http::testing {
namespace {

using test::Http;
using test::HttpCall;
using test::HttpGet;
using test::HttpPostForm;
using test::RawExchange;

// The handler copies what it saw so that the test can look at it after the answer.
class RequestSeen {
public:
  // The returned handler keeps a pointer to this object, which must therefore outlive the last
  // request. Without aAnswer it answers "ok".
  THandler Handler(std::function<void(const TRequest&, TResponse&)> aAnswer = {}) {
    return [this, aAnswer](TRequest& aRequest, TResponse& aResponse) {
      {
        // The lock covers the copy alone, so aAnswer runs without it and may itself call Get. As
        // the copy comes first, the request is on record even if aAnswer throws.
        std::lock_guard lock(fMutex);
        fRequest = aRequest;
      }
      if (aAnswer)
        aAnswer(aRequest, aResponse);
      else
        aResponse.ContentText = "ok";
    };
  }
  // Gives a copy of the latest request, or a default TRequest if none has come yet.
  TRequest Get() {
    std::lock_guard lock(fMutex);
    return fRequest;
  }

private:
  std::mutex fMutex;
  TRequest fRequest;
};

TEST_F(ServerTest, PageAnswerCarriesTypeLengthServerAndClose) {
  StartServer([](TRequest&, TResponse& aResponse) {
    // The literal is split because a hex escape takes in every hex digit that follows: with the
    // "e" directly after it, \x9F would be read as \x9Fe.
    aResponse.ContentText = "<p>Gr\xC3\xBC\xC3\x9F"
                            "e</p>";
  });
  auto answer = HttpGet(Url("/"));
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "<p>Gr\xC3\xBC\xC3\x9F"
                         "e</p>");
  EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8");
  // The length counts bytes, not characters: the 12 characters of this page take 14 bytes, as two
  // of them need two bytes each in UTF-8.
  EXPECT_EQ(answer.Header("content-length"), std::to_string(answer.Body.size()));
  EXPECT_EQ(answer.Header("connection"), "close");
  EXPECT_EQ(answer.Header("server"), "QuilletTest/1.0");
  EXPECT_FALSE(answer.Header("date").empty());
}

TEST_F(ServerTest, RequestFieldsAsTheHandlerSeesThem) {
  RequestSeen seen;
  StartServer(seen.Handler());
  HttpGet(Url("/LAGER/a%20b/doc.html?x=1&y=%C3%BC"),
          {"User-Agent: TestScanner/2.0", "Cookie: session=ABC; Other=2", "X-Extra: yes"});
  TRequest request = seen.Get();
  EXPECT_EQ(request.Method, "GET");
  // Path and query stay as they were sent. Decoding shows only in Params, where %C3%BC has become
  // two bytes.
  EXPECT_EQ(request.URI, "/LAGER/a%20b/doc.html");
  EXPECT_EQ(request.Query, "x=1&y=%C3%BC");
  // HTTP/1.1 is given as 11, HTTP/1.0 as 10.
  EXPECT_EQ(request.Version, 11);
  EXPECT_EQ(request.UserAgent(), "TestScanner/2.0");
  EXPECT_EQ(request.Header("x-extra"), "yes");
  EXPECT_EQ(request.RemoteIP, "127.0.0.1");
  // ASSERT ends the test on null, before the next lines dereference the result. The name is found
  // whatever its case.
  ASSERT_NE(request.Cookies.GetCookieByName("SESSION"), nullptr);
  EXPECT_EQ(request.Cookies.GetCookieByName("session")->Value, "ABC");
  EXPECT_EQ(request.Cookies.GetCookieByName("other")->Value, "2");
  EXPECT_EQ(request.Params.Items(), (std::vector<TParam>{{"x", "1"}, {"y", "\xC3\xBC"}}));
}

TEST_F(ServerTest, AbsoluteFormTargetGivesItsPath) {
  RequestSeen seen;
  StartServer(seen.Handler());
  struct Case {
    std::string Target;
    std::string URI;
    std::string Query;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1/LAGER/doc.html?x=1", "/LAGER/doc.html", "x=1"},
      {"HTTP://quillet.test:8082/info/", "/info/", ""},
      {"http://quillet.test", "/", ""},
      {"http://quillet.test?a=b", "/", "a=b"},
      {"/plain/http://x/", "/plain/http://x/", ""},
  };
  for (const auto& c : cases) {
    // Sent raw because a client given such a URL would normally put just the path into the request
    // line.
    const std::string raw =
        RawExchange(Port(), "GET " + c.Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
    const TRequest request = seen.Get();
    EXPECT_EQ(request.Target, c.Target);
    EXPECT_EQ(request.URI, c.URI) << c.Target;
    EXPECT_EQ(request.Query, c.Query) << c.Target;
  }
}

TEST_F(ServerTest, FormBodyComesBeforeQuery) {
  RequestSeen seen;
  StartServer(seen.Handler());
  HttpPostForm(Url("/app/?q=1"), "user=M%FCller&pw=a+b%21&btn%5BOK%5D=");
  TRequest request = seen.Get();
  EXPECT_EQ(request.Method, "POST");
  // Names are decoded as well as values, "+" becomes a blank and an empty value keeps its entry.
  // The single byte FC is not valid UTF-8 and arrives converted to C3 BC.
  EXPECT_EQ(request.Params.Items(),
            (std::vector<TParam>{
                {"user", "M\xC3\xBCller"}, {"pw", "a b!"}, {"btn[OK]", ""}, {"q", "1"}}));
  EXPECT_EQ(request.Params.Value("USER"), "M\xC3\xBCller");
}

TEST_F(ServerTest, PostOfAnotherTypeGivesQueryParametersOnly) {
  RequestSeen seen;
  StartServer(seen.Handler());
  HttpCall call;
  call.Method = "POST";
  call.Url = Url("/x?a=1");
  call.Body = "b=2";
  call.Headers = {"Content-Type: text/plain"};
  Http(call);
  TRequest request = seen.Get();
  // The body is still handed over unparsed; it merely adds no parameters.
  EXPECT_EQ(request.Body, "b=2");
  EXPECT_EQ(request.Params.Items(), (std::vector<TParam>{{"a", "1"}}));
}

TEST_F(ServerTest, ResponseHeadersCookiesAndReason) {
  StartServer([](TRequest&, TResponse& aResponse) {
    aResponse.SetResponseNo(404);
    aResponse.ResponseText = "Document not found";
    aResponse.CacheControl = "no-cache";
    aResponse.Pragma = "no-cache";
    // Names the same field as CacheControl above, so the two must end up as one header line.
    aResponse.CustomHeaders.push_back("Cache-Control: no-cache");
    aResponse.CustomHeaders.push_back("X-Custom: 42");
    TCookie& cookie = aResponse.Cookies.Add();
    cookie.Name = "session";
    cookie.Value = "0123ABCD";
    cookie.Path = "/LAGER/";
    cookie.HttpOnly = true;
  });
  auto answer = HttpGet(Url("/"));
  // The handler's text replaces the standard reason phrase but does not become a body, and an
  // answer without content names no content type.
  EXPECT_EQ(answer.StatusLine, "HTTP/1.1 404 Document not found");
  EXPECT_EQ(answer.Body, "");
  EXPECT_EQ(answer.Header("content-length"), "0");
  EXPECT_EQ(answer.Headers.count("content-type"), 0u);
  EXPECT_EQ(answer.Headers.count("cache-control"), 1u); // the repeated raw line is sent once
  EXPECT_EQ(answer.Header("cache-control"), "no-cache");
  EXPECT_EQ(answer.Header("pragma"), "no-cache");
  EXPECT_EQ(answer.Header("x-custom"), "42");
  EXPECT_EQ(answer.Header("set-cookie"), "session=0123ABCD; Path=/LAGER/; HttpOnly");
}

TEST_F(ServerTest, Redirect) {
  StartServer([](TRequest&, TResponse& aResponse) { aResponse.Redirect("http://host/prod/"); });
  auto answer = HttpGet(Url("/prod"));
  EXPECT_EQ(answer.Status, 302);
  EXPECT_EQ(answer.Header("location"), "http://host/prod/");
  EXPECT_EQ(answer.Header("content-length"), "0");
}

TEST_F(ServerTest, TextTypeGetsUtf8Charset) {
  StartServer([](TRequest&, TResponse& aResponse) {
    aResponse.ContentType = "text/plain";
    aResponse.ContentText = "info";
  });
  EXPECT_EQ(HttpGet(Url("/")).Header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(ServerTest, HeadSendsLengthWithoutBody) {
  // The text is 12 bytes long, the length that HEAD has to report.
  StartServer([](TRequest&, TResponse& aResponse) { aResponse.ContentText = "twelve bytes"; });
  std::string raw = RawExchange(Port(), "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("Content-Length: 12\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n") << raw; // nothing after the header
}

TEST_F(ServerTest, Http10ClientIsAnsweredInKind) {
  StartServer([](TRequest& aRequest, TResponse& aResponse) {
    aResponse.ContentText = std::to_string(aRequest.Version);
  });
  std::string raw = RawExchange(Port(), "GET /old HTTP/1.0\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("Connection: close\r\n"), std::string::npos) << raw;
  // The handler answers with the version it saw, so these two bytes are the whole body.
  EXPECT_EQ(raw.substr(raw.size() - 2), "10");
  HttpCall call;
  call.Url = Url("/");
  call.HttpVersion10 = true;
  auto answer = Http(call);
  EXPECT_EQ(answer.StatusLine.rfind("HTTP/1.0 200", 0), 0u);
  EXPECT_EQ(answer.Body, "10");
}

TEST_F(ServerTest, OtherMethodsAreRefused) {
  bool called = false;
  StartServer([&called](TRequest&, TResponse&) { called = true; });
  std::string put = RawExchange(Port(), "PUT /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(put.rfind("HTTP/1.1 405 ", 0), 0u) << put;
  EXPECT_NE(put.find("Allow: GET, POST, HEAD\r\n"), std::string::npos) << put;
  // A known method that is not served gets 405 with the list of those that are; an unknown one
  // gets 501. Neither may reach the handler.
  std::string unknown = RawExchange(Port(), "BREW /pot HTTP/1.1\r\n\r\n");
  EXPECT_EQ(unknown.rfind("HTTP/1.1 501 ", 0), 0u) << unknown;
  EXPECT_FALSE(called);
}

// The exception's message may name files or addresses: it goes to standard error, not to the
// client.
TEST_F(ServerTest, HandlerExceptionGives500WithoutItsMessage) {
  StartServer([](TRequest&, TResponse& aResponse) {
    // Content set before the throw is discarded too: the client gets the plain 500 text and its
    // type.
    aResponse.ContentText = "half a page";
    throw std::runtime_error("log file /tmp/Fennick/QUILLET/x.html cannot be written");
  });
  auto answer = HttpGet(Url("/"));
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Body, "500 Internal Server Error");
  EXPECT_EQ(answer.Header("content-type"), "text/plain; charset=utf-8");
}

TEST_F(ServerTest, ResponseThatCannotBeSentGives500) {
  StartServer([](TRequest&, TResponse& aResponse) {
    // The line end inside the value would turn the rest into a header field of its own. The whole
    // answer is replaced by a 500, so no part of the line goes out as a cookie.
    aResponse.CustomHeaders.push_back("X-Injected: a\r\nSet-Cookie: evil=1");
  });
  auto answer = HttpGet(Url("/"));
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Headers.count("set-cookie"), 0u);
}

} // namespace
} // namespace quillet::http::testing
