#pragma once

#include <string>
#include <string_view>

namespace quillet::http {
class TResponse;
} // namespace quillet::http

namespace quillet::app {

// The page tokens of one terminal session, for replay-safe forms. Every page rendered for the
// session carries a fresh token in a hidden field; a post names the page it was sent from:
// - the current page: a new input, handled as usual;
// - the page before: the same post again (a double tap, a re-sent post), answered with what the
//   first one got, without asking NAV again;
// - any other page (Back, a stale tab): answered with the current page and a notice.
// Used only by the request that holds the session's request gate, so it takes no lock of its
// own. Kept in memory only: after a restart every token is unknown.
class TPageTokens {
public:
  enum TTokenKind { tkCurrent, tkPrevious, tkStale };

  TTokenKind Classify(std::string_view aToken) const;

  // A new unguessable token (32 hex digits from the system's random source) for the page the
  // request is about to render.
  static std::string NewToken();

  // After a request: aPostedCurrent tells whether it carried the current token, aIssued is the
  // token its page carries. A page answer becomes the current page; a fresh post's answer is
  // kept for its repetition.
  void Record(bool aPostedCurrent, const std::string& aIssued, const http::TResponse& aAnswer);

  // The answer the post with the previous token got (status, location, content).
  void RepeatPreviousAnswer(http::TResponse& aResponse) const;

  // The page that carries the current token; empty when the last answer was no page.
  const std::string& CurrentPage() const { return fCurrentPage; }

private:
  struct TAnswer {
    int Status = 200;
    std::string Location;
    std::string ContentType;
    std::string ContentText;
  };

  std::string fCurrent;
  std::string fCurrentPage;
  std::string fPrevious;
  TAnswer fPreviousAnswer;
};

} // namespace quillet::app
