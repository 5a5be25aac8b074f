/*
 * Hands out random tokens for session IDs and gives each ID back once. fTokens holds the
 * redeemable entries, while fOrder keeps the order of issue, so that PruneLocked can work from the
 * oldest on. Issue and Redeem both prune under fLock before they use the map.
 */
#include "app/one_time_tokens.h"

#include "platform/random.h"

namespace quillet::app {

TOneTimeTokens::TOneTimeTokens(std::chrono::steady_clock::duration aLifetime,
                               std::size_t aMaxTokens)
    : fLifetime(aLifetime), fMaxTokens(aMaxTokens) {}

std::string TOneTimeTokens::Issue(std::string aSessionID) {
  std::string token = platform::GuidToHex(platform::NewGuid());
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(fLock);
  PruneLocked(now);
  fTokens[token] = TEntry{std::move(aSessionID), now + fLifetime};
  fOrder.push_back(token);
  return token;
}

std::optional<std::string> TOneTimeTokens::Redeem(std::string_view aToken) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(fLock);
  PruneLocked(now);
  const auto found = fTokens.find(std::string(aToken));
  if (found == fTokens.end())
    return std::nullopt;
  std::string sessionID = std::move(found->second.SessionID);
  fTokens.erase(found);
  return sessionID;
}

void TOneTimeTokens::PruneLocked(std::chrono::steady_clock::time_point aNow) {
  // Tokens are issued in order of expiry, so the expired ones are at the front.
  while (!fOrder.empty()) {
    const auto found = fTokens.find(fOrder.front());
    // Redeem erases from the map alone, so a used token stays queued until it reaches the front.
    const bool used = found == fTokens.end();
    // A full map loses its oldest token too: of 4096 with that limit, 4095 stay and Issue adds
    // one.
    if (!used && found->second.Expires > aNow && fTokens.size() < fMaxTokens)
      break;
    if (!used)
      fTokens.erase(found);
    fOrder.pop_front();
  }
}

} // namespace quillet::app
