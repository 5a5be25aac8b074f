/*
 * Checks a store of form tokens with time points passed in by hand, so expiry is tested to the
 * second without waiting. A token stops counting by age or because newer ones push it out.
 */
#include "admin/form_tokens.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillet::admin {
namespace {

using namespace std::chrono_literals;

TEST(FormTokens, OnlyRecentTokensOfThisServerCount) {
  TFormTokens tokens;
  // An invented time instead of the real clock: exactly kLifetime later is still accepted, one
  // second more is not.
  const auto start = std::chrono::steady_clock::time_point() + 1h;
  const std::string token = tokens.Issue(start);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_TRUE(tokens.Accept(token, start));
  EXPECT_TRUE(tokens.Accept(token, start + TFormTokens::kLifetime)); // usable more than once
  EXPECT_FALSE(tokens.Accept(token, start + TFormTokens::kLifetime + 1s));
  EXPECT_FALSE(tokens.Accept("", start));
  EXPECT_FALSE(tokens.Accept(token.substr(1), start));
  EXPECT_FALSE(TFormTokens().Accept(token, start)); // another server's
}

TEST(FormTokens, AreFreshAndBounded) {
  TFormTokens tokens;
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::string> issued;
  // One more than the cap, so just issued[0] must go.
  for (std::size_t i = 0; i < TFormTokens::kMaxTokens + 1; ++i)
    issued.push_back(tokens.Issue(now));
  EXPECT_EQ(std::set<std::string>(issued.begin(), issued.end()).size(), issued.size());
  EXPECT_FALSE(tokens.Accept(issued.front(), now)); // the oldest made room
  EXPECT_TRUE(tokens.Accept(issued[1], now));
  EXPECT_TRUE(tokens.Accept(issued.back(), now));
}

} // namespace
} // namespace quillet::admin
