/*
 * Tracks which page a terminal is on and what its last post was answered with, so that a repeated
 * post can be told from a stale one and answered from memory. Classify compares a post's token and
 * digest with the current and previous ones, and Record moves that state on once an answer exists.
 * Save and Load carry the state through the session file, with long texts split into parts. The
 * state is guarded by fLock, but each method locks for itself, so a sequence of calls is
 * consistent only while one request at a time uses the object.
 */
#include "app/page_tokens.h"

#include "app/password_scrambling.h"
#include "config/ini_file.h"
#include "http/params.h"
#include "http/response.h"
#include "platform/random.h"
#include "text/hex.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

namespace quillet::app {

namespace {

// A session file value is one line of at most 2047 characters: a text of any size and content
// is kept as Base64 in numbered keys ("Page0", "Page1", ...) after the count ("PageParts").
constexpr std::size_t kPartLength = 2000;

void WriteText(config::TIniFile& aIniFile, std::string_view aSection, const std::string& aKey,
               std::string_view aText) {
  const std::string encoded = Base64Encode(aText);
  // Rounds up: 3000 bytes become 4000 Base64 characters and 2 parts, while 4004 characters need 3,
  // the last holding 4. An empty text writes the count 0 and no parts.
  const std::size_t parts = (encoded.size() + kPartLength - 1) / kPartLength;
  aIniFile.WriteInteger(aSection, aKey + "Parts", static_cast<int>(parts));
  for (std::size_t i = 0; i < parts; ++i)
    aIniFile.WriteString(aSection, aKey + std::to_string(i),
                         std::string_view(encoded).substr(i * kPartLength, kPartLength));
}

// The text WriteText kept; empty when it is missing or damaged.
std::string ReadText(const config::TIniFile& aIniFile, std::string_view aSection,
                     const std::string& aKey) {
  // Only the keys below the count are read. Without a count nothing is read, and the result is
  // empty.
  const int parts = aIniFile.ReadInteger(aSection, aKey + "Parts", 0);
  std::string encoded;
  for (int i = 0; i < parts; ++i)
    encoded += aIniFile.ReadString(aSection, aKey + std::to_string(i), "");
  return Base64Decode(encoded).value_or(std::string());
}

// Only such an answer can become the current page in Record; errors, redirects and file downloads
// cannot.
bool IsPage(const http::TResponse& aAnswer) {
  return aAnswer.ResponseNo == 200 && aAnswer.Location.empty() && !aAnswer.ContentText.empty() &&
         !aAnswer.FileToSend();
}

} // namespace

// Say page A was posted with digest d1 and page B is now current: B is current whatever its
// digest, A with d1 is a repeat, and A with d2 is stale, because the kept answer belongs to other
// input. The checks for empty keep a post without a token from matching while nothing is current.
TPageTokens::TTokenKind TPageTokens::Classify(std::string_view aToken,
                                              std::string_view aDigest) const {
  std::lock_guard lock(fLock);
  if (!fCurrent.empty() && aToken == fCurrent)
    return tkCurrent;
  if (!fPrevious.empty() && aToken == fPrevious && !fPreviousDigest.empty() &&
      aDigest == fPreviousDigest)
    return tkRepeat;
  return tkStale;
}

// The same condition makes Save write nothing; a pending notice or app start alone does not count.
bool TPageTokens::Empty() const {
  std::lock_guard lock(fLock);
  return fCurrentURL.empty() && fCurrent.empty() && fPrevious.empty();
}

std::string TPageTokens::NewToken() {
  return platform::GuidToHex(platform::NewGuid());
}

std::string TPageTokens::Digest(std::string_view aURL, const http::TParams& aParams) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context)
    throw std::runtime_error("SHA-256 failed");
  // Each piece with its length first, so that no two different posts give the same input.
  const auto add = [context](std::string_view aPiece) {
    // The pieces "ab" and "c" are hashed as "2:ab1:c", but "a" and "bc" as "1:a2:bc". The
    // parameters go in as they are ordered, so another order gives another digest.
    const std::string length = std::to_string(aPiece.size()) + ':';
    EVP_DigestUpdate(context, length.data(), length.size());
    EVP_DigestUpdate(context, aPiece.data(), aPiece.size());
  };
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  if (ok) {
    add(aURL);
    // Each value as its "name=value" line (a flag as its name alone): session files keep the
    // digest of the last post, and one saved before an upgrade must still match its repetition.
    for (const http::TParam& param : aParams.Items())
      add(param.Flag ? param.Name : param.Name + "=" + param.Value);
    ok = EVP_DigestFinal_ex(context, digest, &size) == 1;
  }
  // Freed before the check below, so that a failed digest does not leak the context.
  EVP_MD_CTX_free(context);
  if (!ok)
    throw std::runtime_error("SHA-256 failed");
  return text::HexDigits(std::span<const unsigned char>(digest, size));
}

// Runs in two steps: a post from the current page first retires that page, then the answer decides
// what is current. If A is posted and answered with a page issued as B, A becomes previous and B
// current. If the answer is a redirect to "/apps", nothing is current until the next request
// records its page with aPostedCurrent false; A stays previous, so repeating its post still gets
// the redirect.
void TPageTokens::Record(bool aPostedCurrent, const std::string& aDigest, bool aStoreDigest,
                         const std::string& aIssued, const std::string& aURL,
                         const http::TResponse& aAnswer) {
  std::lock_guard lock(fLock);
  if (aPostedCurrent) {
    fPrevious = fCurrent;
    fPreviousDigest = aDigest;
    // When false, the digest serves repeats in memory but is left out of the session file.
    fStorePreviousDigest = aStoreDigest;
    fPreviousAnswer =
        TAnswer{aAnswer.ResponseNo, aAnswer.Location, aAnswer.ContentType, aAnswer.ContentText};
    // Cleared whatever the answer is, even an error, so that the same token cannot pass as current
    // a second time.
    fCurrent.clear();
    fCurrentPage.clear();
  }
  // An answer that is neither a page nor a redirect to a path changes nothing here; after a plain
  // GET the current page therefore stays valid.
  if (IsPage(aAnswer)) {
    fCurrent = aIssued;
    fCurrentPage = aAnswer.ContentText;
    fCurrentURL = aURL;
  } else if (!aAnswer.Location.empty() && aAnswer.Location.front() == '/') {
    // The terminal is on its way to the next page; until it arrives nothing is current.
    fCurrent.clear();
    fCurrentPage.clear();
    fCurrentURL = aAnswer.Location;
  }
}

// Meant for a post that Classify called a repeat; before the first recorded post there is no
// answer of a post to give.
void TPageTokens::RepeatPreviousAnswer(http::TResponse& aResponse) const {
  std::lock_guard lock(fLock);
  aResponse.SetResponseNo(fPreviousAnswer.Status);
  aResponse.Location = fPreviousAnswer.Location;
  aResponse.ContentType = fPreviousAnswer.ContentType;
  aResponse.ContentText = fPreviousAnswer.ContentText;
}

// Empty between a redirect and the arrival of the next page, while CurrentURL already names the
// redirect's target.
std::string TPageTokens::CurrentPage() const {
  std::lock_guard lock(fLock);
  return fCurrentPage;
}

std::string TPageTokens::CurrentURL() const {
  std::lock_guard lock(fLock);
  return fCurrentURL;
}

void TPageTokens::NoteStalePost() {
  std::lock_guard lock(fLock);
  fStaleNotice = true;
}

bool TPageTokens::TakeStaleNotice() {
  std::lock_guard lock(fLock);
  // Read and reset under one lock, so one noted stale post yields one notice; several noted before
  // it is taken also yield just one.
  return std::exchange(fStaleNotice, false);
}

// Holds a single URL: a later call replaces one not yet taken.
void TPageTokens::ExpectAppStart(std::string aURL) {
  std::lock_guard lock(fLock);
  fAppStart = std::move(aURL);
}

// The first request for the expected URL gets true and uses the expectation up, so reloading that
// URL gets false. A request for another URL leaves it in place.
bool TPageTokens::TakeAppStart(std::string_view aURL) {
  std::lock_guard lock(fLock);
  if (fAppStart.empty() || fAppStart != aURL)
    return false;
  fAppStart.clear();
  return true;
}

void TPageTokens::Load(const config::TIniFile& aIniFile, std::string_view aSection) {
  std::lock_guard lock(fLock);
  fCurrent = aIniFile.ReadString(aSection, "PageToken", "");
  fPrevious = aIniFile.ReadString(aSection, "PageTokenPrevious", "");
  fPreviousDigest = aIniFile.ReadString(aSection, "PageDigestPrevious", "");
  // A digest found in the file was allowed to be stored, so the next Save may write it again. If
  // it was withheld, it loads as empty, and Classify then treats the repetition as stale.
  fStorePreviousDigest = true;
  fCurrentURL = ReadText(aIniFile, aSection, "PageURL");
  fCurrentPage = ReadText(aIniFile, aSection, "Page");
  fPreviousAnswer.Status = aIniFile.ReadInteger(aSection, "PageAnswerStatus", 200);
  fPreviousAnswer.Location = ReadText(aIniFile, aSection, "PageAnswerLocation");
  fPreviousAnswer.ContentType = ReadText(aIniFile, aSection, "PageAnswerType");
  // fCurrentPage must be loaded before this, since the answer may be kept only as a reference to
  // it.
  fPreviousAnswer.ContentText = aIniFile.ReadBool(aSection, "PageAnswerIsPage", false)
                                    ? fCurrentPage
                                    : ReadText(aIniFile, aSection, "PageAnswer");
  fStaleNotice = aIniFile.ReadBool(aSection, "PageStaleNotice", false);
  fAppStart = ReadText(aIniFile, aSection, "PageAppStart");
}

void TPageTokens::Save(config::TIniFile& aIniFile, std::string_view aSection) const {
  std::lock_guard lock(fLock);
  if (fCurrentURL.empty() && fCurrent.empty() && fPrevious.empty())
    return;
  aIniFile.WriteString(aSection, "PageToken", fCurrent);
  aIniFile.WriteString(aSection, "PageTokenPrevious", fPrevious);
  aIniFile.WriteString(aSection, "PageDigestPrevious",
                       fStorePreviousDigest ? fPreviousDigest : std::string());
  WriteText(aIniFile, aSection, "PageURL", fCurrentURL);
  WriteText(aIniFile, aSection, "Page", fCurrentPage);
  aIniFile.WriteInteger(aSection, "PageAnswerStatus", fPreviousAnswer.Status);
  WriteText(aIniFile, aSection, "PageAnswerLocation", fPreviousAnswer.Location);
  WriteText(aIniFile, aSection, "PageAnswerType", fPreviousAnswer.ContentType);
  // Mostly the answer to the last post is the current page: it is kept once.
  const bool answerIsPage = fPreviousAnswer.ContentText == fCurrentPage;
  // Also true when both texts are empty, as right after a post answered with a redirect without a
  // body; Load then restores an empty text from the empty page.
  aIniFile.WriteBool(aSection, "PageAnswerIsPage", answerIsPage);
  if (!answerIsPage)
    WriteText(aIniFile, aSection, "PageAnswer", fPreviousAnswer.ContentText);
  aIniFile.WriteBool(aSection, "PageStaleNotice", fStaleNotice);
  WriteText(aIniFile, aSection, "PageAppStart", fAppStart);
}

} // namespace quillet::app
