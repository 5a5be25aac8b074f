/*
 * Fills GUIDs from the kernel's random source and turns them into text. The braced form and the
 * generated file names both start from the plain hex form, so digit case and byte order are
 * decided in one place.
 */
#include "platform/random.h"

#include "platform/retry_on_interrupt.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace quillet::platform {

TGuid NewGuid() {
  TGuid guid{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
  // there.
  while (filled < guid.size()) {
    const ssize_t got =
        RetryOnInterrupt([&] { return getrandom(guid.data() + filled, guid.size() - filled, 0); });
    if (got < 0) {
      throw std::runtime_error("The operating system gave no random bytes for a GUID");
    }
    filled += static_cast<std::size_t>(got);
  }
  // Mark it as a random (version 4, RFC 4122 variant) GUID.
  guid[6] = static_cast<std::uint8_t>((guid[6] & 0x0F) | 0x40);
  guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
  return guid;
}

std::string GuidToHex(const TGuid& aGuid) {
  static const char* const digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : aGuid) {
    // High half first: the byte 0x4A becomes "4A".
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::string GuidToText(const TGuid& aGuid) {
  const std::string hex = GuidToHex(aGuid);
  std::string text;
  text.reserve(38);
  text += '{';
  for (std::size_t i = 0; i < hex.size(); ++i) {
    // The dashes split the digits into 8-4-4-4-12; with the braces that makes 38 characters.
    if (i == 8 || i == 12 || i == 16 || i == 20)
      text += '-';
    text += hex[i];
  }
  text += '}';
  return text;
}

std::string NewGeneratedFileName(const std::string& aExtension) {
  return GuidToHex(NewGuid()) + aExtension;
}

} // namespace quillet::platform
