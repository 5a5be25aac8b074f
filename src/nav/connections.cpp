/*
 * Lends libcurl handles to calls and keeps them, with their open connections, for later calls with
 * the same origin and credentials. Acquire takes a connection out of the pool, so the caller alone
 * owns it until Release puts it back; one destroyed instead needs no bookkeeping, because
 * fIdleCount counts only what lies in fIdle. One mutex guards the pool, its count, the remembered
 * schemes and the stop flag. Eviction and the background sweep both rely on the time order within
 * each list.
 */
#include "nav/connections.h"

#include "text/ascii.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace quillet::nav {

namespace {

// The line breaks keep the fields apart: without them, port 80 with user "1a" and port 801 with
// user "a" would share a key when their passwords are equal.
std::string KeyOf(const std::string& aOrigin, const std::string& aUsername,
                  const std::string& aPassword) {
  return aOrigin + '\n' + aUsername + '\n' + PasswordDigest(aPassword);
}

} // namespace

std::string PasswordDigest(const std::string& aPassword) {
  // Fetched once: EVP_sha256() looks the algorithm up again for every digest, and a key is made
  // for every call to NAV.
  static const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(
      EVP_MD_fetch(nullptr, "SHA256", nullptr), &EVP_MD_free);
  if (!sha256)
    throw std::runtime_error("SHA-256 is not available");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(aPassword.data(), aPassword.size(), digest, &size, sha256.get(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  // The digest is raw bytes, which may include zeros, so the size has to be passed.
  return std::string(reinterpret_cast<const char*>(digest), size);
}

void TNavConnection::TCurlDeleter::operator()(CURL* aHandle) const {
  curl_easy_cleanup(aHandle);
}

std::string OriginOf(const std::string& aURL) {
  auto scheme = aURL.find("://");
  if (scheme == std::string::npos)
    return aURL;
  auto end = aURL.find_first_of("/?#", scheme + 3);
  return text::AsciiLowerCopy(std::string_view(aURL).substr(0, end));
}

TNavConnections::TNavConnections(bool aKeepAlive, std::chrono::milliseconds aIdleTime)
    : fKeepAlive(aKeepAlive), fIdleTime(aIdleTime) {
  if (fKeepAlive)
    fSweeper = std::thread([this] { SweepLoop(); });
}

TNavConnections::~TNavConnections() {
  {
    // Set under the mutex, so SweepLoop cannot miss it between its check and its wait. The join
    // has to come before the members that the thread uses are destroyed.
    std::lock_guard lock(fMutex);
    fStopping = true;
  }
  fWake.notify_all();
  if (fSweeper.joinable())
    fSweeper.join();
}

std::unique_ptr<TNavConnection> TNavConnections::Acquire(const std::string& aOrigin,
                                                         const std::string& aUsername,
                                                         const std::string& aPassword) {
  std::string key = KeyOf(aOrigin, aUsername, aPassword);
  if (fKeepAlive) {
    std::lock_guard lock(fMutex);
    // The most recently used one: its connection is the least likely to be closed.
    auto found = fIdle.find(key);
    if (found != fIdle.end() && !found->second.empty()) {
      std::unique_ptr<TNavConnection> connection = std::move(found->second.back());
      found->second.pop_back();
      --fIdleCount;
      return connection;
    }
  }
  auto connection = std::make_unique<TNavConnection>();
  connection->Handle.reset(curl_easy_init());
  if (!connection->Handle)
    throw std::runtime_error("libcurl cannot create a handle");
  connection->Key = std::move(key);
  return connection;
}

void TNavConnections::Release(std::unique_ptr<TNavConnection> aConnection) {
  if (!fKeepAlive || !aConnection)
    return;
  // Declared before the lock guard and so destroyed after it; in the other order the closing would
  // happen with the mutex held.
  std::unique_ptr<TNavConnection> closing; // closed outside the lock
  std::lock_guard lock(fMutex);
  // Stamped under the lock, so that every list stays in the order of its times.
  aConnection->LastUsed = std::chrono::steady_clock::now();
  if (fIdleCount >= kMaxIdle) {
    // Make room by dropping the connection idle the longest: the first of one of the lists.
    auto oldest = fIdle.end();
    // Comparing first entries is enough, as each list starts with its oldest. A full pool has at
    // least one list that is not empty, so oldest is set after the loop.
    for (auto it = fIdle.begin(); it != fIdle.end(); ++it)
      if (!it->second.empty() && (oldest == fIdle.end() ||
                                  it->second.front()->LastUsed < oldest->second.front()->LastUsed))
        oldest = it;
    closing = std::move(oldest->second.front());
    oldest->second.erase(oldest->second.begin());
    --fIdleCount;
  }
  auto list = fIdle.find(aConnection->Key);
  if (list == fIdle.end())
    list = fIdle.try_emplace(aConnection->Key).first;
  list->second.push_back(std::move(aConnection));
  ++fIdleCount;
}

TAuthScheme TNavConnections::Scheme(const std::string& aOrigin) const {
  std::lock_guard lock(fMutex);
  auto found = fSchemes.find(aOrigin);
  return found == fSchemes.end() ? asUnknown : found->second;
}

void TNavConnections::RememberScheme(const std::string& aOrigin, TAuthScheme aScheme) {
  std::lock_guard lock(fMutex);
  fSchemes[aOrigin] = aScheme;
}

std::size_t TNavConnections::IdleCount() const {
  std::lock_guard lock(fMutex);
  return fIdleCount;
}

void TNavConnections::SweepLoop() {
  std::unique_lock lock(fMutex);
  while (!fStopping) {
    // The default of 50 s wakes the sweep every 12.5 s, so an idle connection closes roughly 50 to
    // 62.5 s after its last use. A spurious wake-up only sweeps early.
    fWake.wait_for(
        lock, std::max<std::chrono::milliseconds>(fIdleTime / 4, std::chrono::milliseconds(100)));
    std::vector<std::unique_ptr<TNavConnection>> closing;
    auto now = std::chrono::steady_clock::now();
    for (auto it = fIdle.begin(); it != fIdle.end();) {
      auto& list = it->second;
      auto fresh = std::find_if(list.begin(), list.end(), [&](const auto& aConnection) {
        return now - aConnection->LastUsed < fIdleTime;
      });
      // With idle times of 60, 55 and 20 s, fresh points at the third entry: two are closed and
      // the count drops by two. Count before erase, which invalidates the iterators.
      fIdleCount -= static_cast<std::size_t>(fresh - list.begin());
      std::move(list.begin(), fresh, std::back_inserter(closing));
      list.erase(list.begin(), fresh);
      // This also removes lists that Acquire or Release left empty, so the map does not keep a key
      // for every user ever seen.
      it = list.empty() ? fIdle.erase(it) : std::next(it);
    }
    // Closing a connection may write a TLS close notification: not under the lock.
    lock.unlock();
    closing.clear();
    lock.lock();
  }
}

} // namespace quillet::nav
