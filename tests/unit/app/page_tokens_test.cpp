/*
 * Checks how a session tells a fresh post from a repeated or outdated one. Record notes each
 * answer with the token issued for it and, for a post, a digest of URL and values; Classify then
 * compares an incoming token and digest with that state. A token of the current page is tkCurrent,
 * the last post sent again is tkRepeat and gets its stored answer from RepeatPreviousAnswer,
 * anything else is tkStale. The last tests cover the marks that are taken once and the way through
 * the session file.
 */
#include "app/page_tokens.h"

#include "config/ini_file.h"
#include "http/params.h"
#include "http/response.h"

#include <gtest/gtest.h>

#include <set>

namespace quillet::app {
namespace {

// A post's values as the request parses them from its form body.
http::TParams Values(std::string_view aEncoded) {
  http::TParams params;
  params.AddEncoded(aEncoded);
  return params;
}

// Leaves the status at its default, which the tests expect to be 200.
http::TResponse Page(const std::string& aText) {
  http::TResponse response;
  response.ContentText = aText;
  return response;
}

http::TResponse RedirectTo(const std::string& aLocation) {
  http::TResponse response;
  response.Redirect(aLocation);
  return response;
}

// 32 hexadecimal digits in upper case hold 128 bits. The set drops duplicates, so its size of 100
// shows that no token came twice.
TEST(PageTokens, NewTokensAreUnguessableHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = TPageTokens::NewToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Record for a GET (no token posted) and for a post of the current page with values aValues.
void Shown(TPageTokens& aTokens, const std::string& aIssued, const std::string& aURL,
           const http::TResponse& aAnswer) {
  // No token posted, hence an empty digest: the last post and its answer stay on record.
  aTokens.Record(false, "", true, aIssued, aURL, aAnswer);
}
void Posted(TPageTokens& aTokens, const std::string& aValues, const std::string& aIssued,
            const std::string& aURL, const http::TResponse& aAnswer) {
  // No posted token is passed: the digest is kept for the token that is current at this moment,
  // which aIssued then replaces.
  aTokens.Record(true, TPageTokens::Digest(aURL, Values(aValues)), true, aIssued, aURL, aAnswer);
}

TEST(PageTokens, AJourneyOfPostsRepeatsAndBackSteps) {
  TPageTokens tokens;
  const auto digest = [](const std::string& aValues) {
    return TPageTokens::Digest("/Lager/WE/", Values(aValues));
  };
  EXPECT_TRUE(tokens.Empty());
  EXPECT_EQ(tokens.Classify("A", digest("x=1")), TPageTokens::tkStale); // nothing shown yet
  EXPECT_TRUE(tokens.CurrentPage().empty());

  Shown(tokens, "A", "/Lager/WE/", Page("page A"));
  EXPECT_FALSE(tokens.Empty());
  // For the current page the digest plays no part; any input on it is a new post.
  EXPECT_EQ(tokens.Classify("A", digest("x=1")), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.CurrentPage(), "page A");
  EXPECT_EQ(tokens.CurrentURL(), "/Lager/WE/");

  Posted(tokens, "beleg=B-1001", "B", "/Lager/WE/", Page("page B")); // A's form posted
  EXPECT_EQ(tokens.Classify("B", digest("x=1")), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.Classify("A", digest("beleg=B-1001")), TPageTokens::tkRepeat);
  // Back and another input on page A: not the post that made page B.
  EXPECT_EQ(tokens.Classify("A", digest("beleg=B-1002")), TPageTokens::tkStale);
  // Same token and values but another URL: the digest covers the URL, so this is no repeat.
  EXPECT_EQ(tokens.Classify("A", TPageTokens::Digest("/Lager/KO/", Values("beleg=B-1001"))),
            TPageTokens::tkStale);
  http::TResponse repeated;
  tokens.RepeatPreviousAnswer(repeated);
  EXPECT_EQ(repeated.ResponseNo, 200);
  EXPECT_EQ(repeated.ContentText, "page B");

  Posted(tokens, "ja=", "C", "/Lager/WE/", RedirectTo("/Lager/")); // answered by a redirect
  EXPECT_EQ(tokens.Classify("B", digest("ja=")), TPageTokens::tkRepeat);
  EXPECT_EQ(tokens.Classify("C", digest("ja=")), TPageTokens::tkStale); // no page carried C
  EXPECT_TRUE(tokens.CurrentPage().empty());
  EXPECT_EQ(tokens.CurrentURL(), "/Lager/"); // where the terminal is headed
  // repeated still holds page B from above, so the call has to clear the text as well as set
  // status and location.
  tokens.RepeatPreviousAnswer(repeated);
  EXPECT_EQ(repeated.ResponseNo, 302);
  EXPECT_EQ(repeated.Location, "/Lager/");
  EXPECT_TRUE(repeated.ContentText.empty());

  // A GET replaces the current page but not the last post, so B's post can still be answered
  // again.
  Shown(tokens, "D", "/Lager/", Page("page D")); // the redirect followed
  EXPECT_EQ(tokens.Classify("D", digest("")), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.Classify("B", digest("ja=")), TPageTokens::tkRepeat); // a late double tap
  // Only the last post is remembered: A's, a tkRepeat before B was posted, is now stale.
  EXPECT_EQ(tokens.Classify("A", digest("beleg=B-1001")), TPageTokens::tkStale);
  EXPECT_EQ(tokens.Classify("", digest("")), TPageTokens::tkStale);
}

TEST(PageTokens, DigestsTellPostsApart) {
  const std::string base = TPageTokens::Digest("/Lager/WE/", Values("menge=2.5&buchen="));
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, TPageTokens::Digest("/Lager/WE/", Values("menge=2.5&buchen=")));
  EXPECT_NE(base, TPageTokens::Digest("/Lager/WE/", Values("menge=25&buchen=")));
  EXPECT_NE(base, TPageTokens::Digest("/Lager/KO/", Values("menge=2.5&buchen=")));
  // Without the "&" this is one value, "2.5buchen=", so the borders between values count. The next
  // line shows that their order counts too.
  EXPECT_NE(base, TPageTokens::Digest("/Lager/WE/", Values("menge=2.5buchen=")));
  EXPECT_NE(base, TPageTokens::Digest("/Lager/WE/", Values("buchen=&menge=2.5")));
}

// Session files keep the digest of the last post: one written before the values became pairs
// (each value digested as its "name=value" line, a flag as its name) still matches.
TEST(PageTokens, DigestsOfSavedSessionsStayValid) {
  // A fixed text, because a digest computed here would change along with the code and hide that
  // saved ones no longer match.
  EXPECT_EQ(TPageTokens::Digest("/Lager/WE/", Values("menge=2.5&buchen=&after-login")),
            "CE50A69AADCB3B6DB7D39371ED85C32CAB18C7A48A149A03305A5BD2A3D730D3");
  EXPECT_NE(TPageTokens::Digest("/Lager/WE/", Values("after-login")),
            TPageTokens::Digest("/Lager/WE/", Values("after-login=")));
}

// The 404 was issued token B, but no page carried it. The user still sees page A, so A must stay
// current, or its form would be refused as stale.
TEST(PageTokens, AnswersThatAreNoPageLeaveTheCurrentPage) {
  TPageTokens tokens;
  Shown(tokens, "A", "/Lager/", Page("page A"));
  http::TResponse notFound;
  notFound.SetResponseNo(404);
  Shown(tokens, "B", "/Lager/x/", notFound);
  EXPECT_EQ(tokens.Classify("A", ""), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.CurrentPage(), "page A");
  EXPECT_EQ(tokens.CurrentURL(), "/Lager/");
}

TEST(PageTokens, AppStartsAndNoticesAreTakenOnce) {
  TPageTokens tokens;
  EXPECT_FALSE(tokens.TakeAppStart("/Lager/WE/"));
  tokens.ExpectAppStart("/Lager/WE/");
  // Asking for another URL gives false and must not use up the expected start, which the next line
  // still takes.
  EXPECT_FALSE(tokens.TakeAppStart("/Lager/KO/"));
  EXPECT_TRUE(tokens.TakeAppStart("/Lager/WE/"));
  EXPECT_FALSE(tokens.TakeAppStart("/Lager/WE/"));
  EXPECT_FALSE(tokens.TakeStaleNotice());
  tokens.NoteStalePost();
  EXPECT_TRUE(tokens.TakeStaleNotice());
  EXPECT_FALSE(tokens.TakeStaleNotice());
}

// A reload of the server reads them back from the session file.
TEST(PageTokens, TheSessionFileKeepsThem) {
  // Long, with line breaks, a character outside ASCII and the signs "=[]", each a risk for a
  // format of one key per line.
  const std::string bigPage = "<html>\n" + std::string(9000, 'x') + "\n\u00e4 =[]\n</html>";
  const struct {
    std::string Name;
    bool StoreDigest;
    http::TResponse Answer;
  } cases[] = {
      {"a page", true, Page(bigPage)},
      {"a redirect", true, RedirectTo("/Lager/?x=1")},
      {"after a login", false, RedirectTo("/Lager/?after-login")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageTokens tokens;
    Shown(tokens, "A", "/Lager/WE/", Page("page A"));
    const std::string digest = TPageTokens::Digest("/Lager/WE/", Values("password=geheim"));
    tokens.Record(true, digest, c.StoreDigest, "B", "/Lager/WE/", c.Answer);
    tokens.ExpectAppStart("/Lager/KO/");

    config::TIniFile file;
    tokens.Save(file, "Session0");
    const std::string text = file.ToText();
    // Posted values never reach the file in readable form; the digest does only where StoreDigest
    // allows it.
    EXPECT_EQ(text.find("geheim"), std::string::npos);
    EXPECT_EQ(text.find(digest) != std::string::npos, c.StoreDigest);
    TPageTokens loaded;
    loaded.Load(config::TIniFile::FromText(text), "Session0");

    EXPECT_EQ(loaded.CurrentPage(), tokens.CurrentPage());
    EXPECT_EQ(loaded.CurrentURL(), tokens.CurrentURL());
    // Without its digest a reloaded session can't recognise the post, so it counts as stale. The
    // stored answer comes back in all three cases, as the comparison below shows.
    EXPECT_EQ(loaded.Classify("A", digest),
              c.StoreDigest ? TPageTokens::tkRepeat : TPageTokens::tkStale);
    http::TResponse before;
    http::TResponse after;
    tokens.RepeatPreviousAnswer(before);
    loaded.RepeatPreviousAnswer(after);
    EXPECT_EQ(after.ResponseNo, before.ResponseNo);
    EXPECT_EQ(after.Location, before.Location);
    EXPECT_EQ(after.ContentText, before.ContentText);
    EXPECT_TRUE(loaded.TakeAppStart("/Lager/KO/"));
  }
  // A session that never showed a page writes nothing of them.
  config::TIniFile file;
  TPageTokens().Save(file, "Session0");
  EXPECT_EQ(file.ToText(), "");
}

} // namespace
} // namespace quillet::app
