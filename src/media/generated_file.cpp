#include "media/generated_file.h"

#include "platform/random.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <time.h>

namespace quillet::media {

namespace {

using TKey = std::array<std::uint8_t, 32>;

constexpr std::chrono::seconds kTouchInterval{10};

// Drawn once per run from the operating system's random source and never changed afterwards.
const TKey& FileNameKey() {
  static const TKey key = [] {
    TKey bytes{};
    const platform::TGuid first = platform::NewGuid();
    const platform::TGuid second = platform::NewGuid();
    std::copy(first.begin(), first.end(), bytes.begin());
    std::copy(second.begin(), second.end(), bytes.begin() + first.size());
    return bytes;
  }();
  return key;
}

} // namespace

std::string GeneratedFileName(std::initializer_list<std::string_view> aParts,
                              std::string_view aExtension) {
  // Each part with its length in front, so that no two lists of parts give the same input.
  std::string message;
  for (const std::string_view part : aParts) {
    message += std::to_string(part.size());
    message += ':';
    message += part;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const TKey& key = FileNameKey();
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data(),
           &length) == nullptr ||
      length < 16)
    throw std::runtime_error("Cannot compute the name of a generated file");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(32 + aExtension.size());
  for (std::size_t i = 0; i < 16; ++i) {
    name += kDigits[digest[i] >> 4];
    name += kDigits[digest[i] & 15];
  }
  name += aExtension;
  return name;
}

bool ReuseGeneratedFile(const std::filesystem::path& aFile) {
  struct stat info {};
  if (::lstat(aFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  // Touching a file on every page costs a journal write that can stall under load; a file
  // touched in the last seconds keeps far more of its lifetime (a minute at least) than the
  // moments a browser needs to fetch it.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec - info.st_mtim.tv_sec < kTouchInterval.count() &&
      info.st_mtim.tv_sec <= now.tv_sec)
    return true;
  // A file the sweep removes right now is simply written again by the caller.
  return ::utimensat(AT_FDCWD, aFile.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace quillet::media
