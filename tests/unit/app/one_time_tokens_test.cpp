/*
 * Checks tokens that stand in for a session identifier: Issue hands one out, and Redeem gives the
 * identifier back a single time. One test waits out a short lifetime, the other overruns a small
 * cap.
 */
#include "app/one_time_tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace quillet::app {
namespace {

TEST(OneTimeTokens, ATokenStandsForItsSessionOnceAndForAShortTime) {
  TOneTimeTokens tokens(std::chrono::milliseconds(200));
  const std::string token = tokens.Issue("{SESSION-1}");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find("SESSION"), std::string::npos);
  EXPECT_EQ(tokens.Redeem(token), std::optional<std::string>("{SESSION-1}"));
  EXPECT_EQ(tokens.Redeem(token), std::nullopt);         // used up
  EXPECT_EQ(tokens.Redeem("{SESSION-1}"), std::nullopt); // a session identifier is no token
  EXPECT_EQ(tokens.Redeem(""), std::nullopt);

  const std::string late = tokens.Issue("{SESSION-2}");
  // Real waiting, as the calls take no time argument. Twice the lifetime of 200 ms leaves a
  // margin.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(tokens.Redeem(late), std::nullopt); // expired
}

TEST(OneTimeTokens, TokensAreUnguessableAndTheirNumberIsBounded) {
  // With room for 100, the 1000 tokens issued below push out the one for {S0} long before the end,
  // while {S999} is the newest.
  TOneTimeTokens tokens(std::chrono::minutes(1), 100);
  std::set<std::string> issued;
  std::string first, last;
  for (int i = 0; i < 1000; ++i) {
    last = tokens.Issue("{S" + std::to_string(i) + "}");
    if (i == 0)
      first = last;
    issued.insert(last);
  }
  EXPECT_EQ(issued.size(), 1000u);
  EXPECT_EQ(tokens.Redeem(first), std::nullopt); // the oldest made room
  EXPECT_EQ(tokens.Redeem(last), std::optional<std::string>("{S999}"));
}

} // namespace
} // namespace quillet::app
