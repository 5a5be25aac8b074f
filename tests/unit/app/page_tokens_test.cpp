#include "app/page_tokens.h"

#include "http/response.h"

#include <gtest/gtest.h>

#include <set>

namespace quillet::app {
namespace {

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

TEST(PageTokens, AJourneyOfPostsRepeatsAndBackSteps) {
  TPageTokens tokens;
  EXPECT_EQ(tokens.Classify("A"), TPageTokens::tkStale); // nothing shown yet
  EXPECT_TRUE(tokens.CurrentPage().empty());

  tokens.Record(false, "A", Page("page A")); // a GET shows page A
  EXPECT_EQ(tokens.Classify("A"), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.CurrentPage(), "page A");

  tokens.Record(true, "B", Page("page B")); // A's form posted, B shown
  EXPECT_EQ(tokens.Classify("B"), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.Classify("A"), TPageTokens::tkPrevious);
  http::TResponse repeated;
  tokens.RepeatPreviousAnswer(repeated);
  EXPECT_EQ(repeated.ResponseNo, 200);
  EXPECT_EQ(repeated.ContentText, "page B");

  tokens.Record(true, "C", RedirectTo("/Lager/")); // B's form posted, answered by a redirect
  EXPECT_EQ(tokens.Classify("B"), TPageTokens::tkPrevious);
  EXPECT_EQ(tokens.Classify("C"), TPageTokens::tkStale); // no page carried C
  EXPECT_TRUE(tokens.CurrentPage().empty());
  tokens.RepeatPreviousAnswer(repeated);
  EXPECT_EQ(repeated.ResponseNo, 302);
  EXPECT_EQ(repeated.Location, "/Lager/");
  EXPECT_TRUE(repeated.ContentText.empty());

  tokens.Record(false, "D", Page("page D")); // the redirect followed
  EXPECT_EQ(tokens.Classify("D"), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.Classify("B"), TPageTokens::tkPrevious); // a late double tap still repeats
  EXPECT_EQ(tokens.Classify("A"), TPageTokens::tkStale);
  EXPECT_EQ(tokens.Classify(""), TPageTokens::tkStale);
}

TEST(PageTokens, AnswersThatAreNoPageLeaveTheCurrentPage) {
  TPageTokens tokens;
  tokens.Record(false, "A", Page("page A"));
  http::TResponse notFound;
  notFound.SetResponseNo(404);
  tokens.Record(false, "B", notFound);
  tokens.Record(false, "C", RedirectTo("/x/"));
  EXPECT_EQ(tokens.Classify("A"), TPageTokens::tkCurrent);
  EXPECT_EQ(tokens.CurrentPage(), "page A");
}

} // namespace
} // namespace quillet::app
