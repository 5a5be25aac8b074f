#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace quillet::admin {

// The tokens that the administrator's pages carry in their forms. A post counts only with a
// token this server issued for a page within the lifetime: another site cannot read the page,
// so it cannot make an administrator's browser post a valid one. Tokens are random, held in
// memory only (a restart invalidates them) and bounded in number.
class TFormTokens {
public:
  static constexpr std::chrono::minutes kLifetime{15};
  static constexpr std::size_t kMaxTokens = 256;

  // A fresh token for a page about to be sent.
  std::string Issue(std::chrono::steady_clock::time_point aNow = std::chrono::steady_clock::now());
  // True when aToken was issued within the lifetime.
  bool Accept(std::string_view aToken,
              std::chrono::steady_clock::time_point aNow = std::chrono::steady_clock::now()) const;

private:
  struct TToken {
    std::string Text;
    std::chrono::steady_clock::time_point Issued;
  };

  mutable std::mutex fLock;
  std::deque<TToken> fTokens; // oldest first
};

} // namespace quillet::admin
