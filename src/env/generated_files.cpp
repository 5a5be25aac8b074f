#include "env/generated_files.h"

#include "env/environment.h"
#include "http/response.h"
#include "platform/random.h"
#include "text/hex.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quillet::env {

bool IsGeneratedFileName(std::string_view aDocument) {
  constexpr std::size_t kDigits = 32;
  constexpr std::array<std::string_view, 3> kExtensions = {".wav", ".jpg", ".pdf"};
  if (aDocument.size() != kDigits + 4) {
    return false;
  }
  const auto digits = aDocument.substr(0, kDigits);
  const bool hex = std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
  return hex && std::find(kExtensions.begin(), kExtensions.end(), aDocument.substr(kDigits)) !=
                    kExtensions.end();
}

const TGeneratedFileKey& RunGeneratedFileKey() {
  static const TGeneratedFileKey key = [] {
    TGeneratedFileKey bytes{};
    const platform::TGuid first = platform::NewGuid();
    const platform::TGuid second = platform::NewGuid();
    std::copy(first.begin(), first.end(), bytes.begin());
    std::copy(second.begin(), second.end(), bytes.begin() + first.size());
    return bytes;
  }();
  return key;
}

TGeneratedFiles::TGeneratedFiles(std::unique_ptr<TGeneratedFileStore> aStore,
                                 const TGeneratedFileKey& aKey, std::chrono::minutes aLifetime)
    : fStore(std::move(aStore)), fKey(aKey), fLifetime(aLifetime) {}

std::string TGeneratedFiles::Name(std::initializer_list<std::string_view> aParts,
                                  std::string_view aExtension) const {
  // Each part with its length in front, so that no two lists of parts give the same input.
  std::string message;
  for (const std::string_view part : aParts) {
    message += std::to_string(part.size());
    message += ':';
    message += part;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), fKey.data(), static_cast<int>(fKey.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
           &length) == nullptr ||
      length < 16)
    throw std::runtime_error("Cannot compute the name of a generated file");
  std::string name = text::HexDigits(std::span<const unsigned char>(digest.data(), 16));
  name += aExtension;
  return name;
}

TPublishedFile TGeneratedFiles::Publish(std::initializer_list<std::string_view> aParts,
                                        std::string_view aExtension,
                                        const std::function<TGeneratedContent()>& aMake,
                                        bool aCredentials) {
  TPublishedFile published;
  const std::string name = Name(aParts, aExtension);
  if (fStore->Reuse(name)) {
    published.Reused = true;
  } else {
    const TGeneratedContent content = aMake();
    if (!content || content->empty())
      return published;
    fStore->Write(name, *content, aCredentials);
    published.Written = content->size();
  }
  published.Name = name;
  published.URL = std::string(kURLPrefix) + name;
  return published;
}

void TGeneratedFiles::Remove(const std::string& aName) {
  if (IsGeneratedFileName(aName))
    fStore->Remove(aName);
}

void TGeneratedFiles::Serve(std::string_view aDocument, const TEnvironmentRequest& aRequest,
                            http::TResponse& aResponseInfo) {
  if (!IsGeneratedFileName(aDocument)) {
    TEnvironment::Response404Site(aRequest, aResponseInfo);
    return;
  }
  fStore->Serve(std::string(aDocument), aRequest, aResponseInfo);
  // A generated file's name stands for its content (a keyed hash of it), so the content never
  // changes under the name: the browser may keep it.
  if (aResponseInfo.ResponseNo == 200) {
    aResponseInfo.CacheControl = "private, max-age=86400";
  }
}

TGeneratedFileStats TGeneratedFiles::Sweep(std::filesystem::file_time_type aNow,
                                           std::chrono::minutes aSweepInterval) {
  // One interval less than the limit: a sweep comes only every interval. A file written while
  // the sweep runs may carry a time a little after aNow.
  return fStore->Sweep(
      {aNow - fLifetime, aNow - (kCredentialLifetime - aSweepInterval), aNow + aSweepInterval});
}

TGeneratedFileStats TGeneratedFiles::Stats() const {
  return fStore->Count();
}

} // namespace quillet::env
