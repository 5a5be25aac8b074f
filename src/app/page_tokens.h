#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::config {
class TIniFile;
} // namespace quillet::config

namespace quillet::http {
class TParams;
class TResponse;
} // namespace quillet::http

namespace quillet::app {

// The page tokens of one terminal session, for replay-safe forms. Every page rendered for the
// session carries a fresh token in a hidden field; a post names the page it was sent from:
// - the current page: a new input, handled as usual;
// - the page before, with the very values that made the current page (a double tap, a re-sent
//   post): answered with what the first one got, without asking NAV again;
// - anything else (Back and a new input, a stale tab, a page two steps back): no NAV call; the
//   terminal is sent to the current page's URL, which shows it with a notice.
// A digest of each post's URL and values tells the same post from another one on the same page.
//
// The request that holds the session's request gate changes them; the session file's save reads
// them from another thread, hence the lock (taken inside the session's lock when saving, never
// the other way round). They are saved with the session, so a reload of the server keeps them.
class TPageTokens {
public:
  enum TTokenKind { tkCurrent, tkRepeat, tkStale };

  // What a post with aToken and values of digest aDigest is.
  TTokenKind Classify(std::string_view aToken, std::string_view aDigest) const;
  // True until the first answer was recorded (a new session, or one from before page tokens).
  bool Empty() const;

  // A new unguessable token (32 hex digits from the system's random source) for the page the
  // request is about to render.
  static std::string NewToken();
  // The digest of a post: its URL (path and query as sent) and its values in their order.
  static std::string Digest(std::string_view aURL, const http::TParams& aParams);

  // After a request to aURL: aPostedCurrent tells whether it carried the current token (with
  // values of aDigest), aIssued is the token its page carries. A page answer becomes the current
  // page, shown at aURL; a redirect sends the terminal to the current page's new URL; a fresh
  // post's answer is kept for its repetition. aStoreDigest false keeps the digest out of the
  // session file (a login post holds a password).
  void Record(bool aPostedCurrent, const std::string& aDigest, bool aStoreDigest,
              const std::string& aIssued, const std::string& aURL, const http::TResponse& aAnswer);

  // The answer the post with the previous token got (status, location, content).
  void RepeatPreviousAnswer(http::TResponse& aResponse) const;

  // The page that carries the current token; empty when the last answer was no page.
  std::string CurrentPage() const;
  // Where the terminal finds the current page; empty before the first answer.
  std::string CurrentURL() const;

  // The next page shown says that the input was not taken (a stale post was sent on).
  void NoteStalePost();
  bool TakeStaleNotice();

  // The app list sent the terminal to aURL to start an app: the next GET of it starts the app.
  // Any other GET of an app's URL (Back, a reload) shows the current page instead.
  void ExpectAppStart(std::string aURL);
  bool TakeAppStart(std::string_view aURL);

  void Load(const config::TIniFile& aIniFile, std::string_view aSection);
  void Save(config::TIniFile& aIniFile, std::string_view aSection) const;

private:
  struct TAnswer {
    int Status = 200;
    std::string Location;
    std::string ContentType;
    std::string ContentText;
  };

  mutable std::mutex fLock;
  std::string fCurrent;
  std::string fCurrentPage;
  std::string fCurrentURL;
  std::string fPrevious;
  std::string fPreviousDigest;
  bool fStorePreviousDigest = true;
  TAnswer fPreviousAnswer;
  bool fStaleNotice = false;
  std::string fAppStart;
};

} // namespace quillet::app
