/*
 * Issues random form tokens and later checks whether a posted one is among those still remembered
 * and young enough. Accept leaves the token in place, so the same page can be posted again within
 * kLifetime.
 */
#include "admin/form_tokens.h"

#include "platform/random.h"

namespace quillet::admin {

namespace {

// Compares in time independent of where the texts differ.
bool SameText(std::string_view aA, std::string_view aB) {
  if (aA.size() != aB.size())
    return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < aA.size(); ++i)
    difference |= static_cast<unsigned char>(aA[i] ^ aB[i]);
  return difference == 0;
}

} // namespace

std::string TFormTokens::Issue(std::chrono::steady_clock::time_point aNow) {
  std::string token = platform::GuidToHex(platform::NewGuid());
  std::lock_guard lock(fLock);
  // New tokens join at the back, so the front is the oldest; stopping below kMaxTokens leaves room
  // for one more.
  while (!fTokens.empty() &&
         (fTokens.size() >= kMaxTokens || aNow - fTokens.front().Issued > kLifetime))
    fTokens.pop_front();
  fTokens.push_back({token, aNow});
  return token;
}

bool TFormTokens::Accept(std::string_view aToken,
                         std::chrono::steady_clock::time_point aNow) const {
  if (aToken.empty())
    return false;
  std::lock_guard lock(fLock);
  bool found = false;
  for (const TToken& token : fTokens)
    found = (SameText(token.Text, aToken) && aNow - token.Issued <= kLifetime) || found;
  return found;
}

} // namespace quillet::admin
