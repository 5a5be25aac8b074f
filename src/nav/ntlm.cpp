/*
 * Builds and reads the three NTLM messages as raw byte strings and computes the NTLMv2 responses
 * in them. A client sends NegotiateMessage, passes the reply through ReadChallenge and answers
 * with AuthenticateMessage; a server sends ChallengeMessage, then gives the result of
 * ReadAuthenticate to VerifyNtV2 with the same challenge bytes. Both halves derive their key in
 * NtV2Hash, so a change there alters what is sent and what is accepted alike. The state kept
 * between calls is the MD4 context and the locale, both made on first use.
 */
#include "nav/ntlm.h"

#include "text/ascii.h"
#include "text/encoding.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <locale.h>
#include <wctype.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace quillet::nav::ntlm {

namespace {

// The length is given because the signature includes its zero byte, which a conversion from a
// plain C string would drop.
constexpr std::string_view kSignature{"NTLMSSP\0", 8};
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeOfUnixEpoch = 116444736000000000ULL;

// MD4 lives in OpenSSL's legacy provider. It is loaded into a library context of our own, so
// the rest of the process (libcurl's TLS) keeps OpenSSL's defaults.
class TMd4 {
public:
  // Nothing is reported from here: what could not be loaded stays null, and Digest throws when fMd
  // is null.
  TMd4() {
    fContext = OSSL_LIB_CTX_new();
    if (fContext) {
      fLegacy = OSSL_PROVIDER_load(fContext, "legacy");
      // Once a provider is loaded explicitly, OpenSSL no longer adds the default one to the
      // context by itself.
      fDefault = OSSL_PROVIDER_load(fContext, "default");
      fMd = EVP_MD_fetch(fContext, "MD4", nullptr);
    }
  }
  // Releases the digest and the providers before the context they belong to. The null checks cover
  // a constructor that got only part of the way.
  ~TMd4() {
    EVP_MD_free(fMd);
    if (fDefault)
      OSSL_PROVIDER_unload(fDefault);
    if (fLegacy)
      OSSL_PROVIDER_unload(fLegacy);
    OSSL_LIB_CTX_free(fContext);
  }
  // The raw handles belong to this object; a copy would free them a second time.
  TMd4(const TMd4&) = delete;
  TMd4& operator=(const TMd4&) = delete;

  std::string Digest(std::string_view aData) const {
    if (!fMd)
      throw std::runtime_error("MD4 is not available (OpenSSL's legacy provider is missing)");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(aData.data(), aData.size(), digest, &size, fMd, nullptr))
      throw std::runtime_error("MD4 failed");
    return std::string(reinterpret_cast<const char*>(digest), size);
  }

private:
  OSSL_LIB_CTX* fContext = nullptr;
  OSSL_PROVIDER* fLegacy = nullptr;
  OSSL_PROVIDER* fDefault = nullptr;
  EVP_MD* fMd = nullptr;
};

void PutU16(std::string& aOut, std::size_t aValue) {
  aOut += static_cast<char>(aValue & 0xFF);
  aOut += static_cast<char>((aValue >> 8) & 0xFF);
}

void PutU32(std::string& aOut, std::uint32_t aValue) {
  for (int shift = 0; shift < 32; shift += 8)
    aOut += static_cast<char>((aValue >> shift) & 0xFF);
}

void PutU64(std::string& aOut, std::uint64_t aValue) {
  for (int shift = 0; shift < 64; shift += 8)
    aOut += static_cast<char>((aValue >> shift) & 0xFF);
}

// Reads up to four little-endian bytes, highest first, so the bytes 01 02 give 0x0201. The range
// is not checked here: the caller makes sure that the bytes exist.
std::uint32_t GetU(std::string_view aData, std::size_t aOffset, int aBytes) {
  std::uint32_t value = 0;
  for (int i = aBytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(aData[aOffset + i]);
  return value;
}

// A security buffer (length, space, offset) at aOffset of the header; nullopt when it points
// outside the message.
std::optional<std::string> Field(std::string_view aMessage, std::size_t aOffset) {
  if (aMessage.size() < aOffset + 8)
    return std::nullopt;
  // The length is at +0 and the offset at +4; the space at +2 is not needed for reading.
  std::size_t length = GetU(aMessage, aOffset, 2);
  std::size_t start = GetU(aMessage, aOffset + 4, 4);
  // The length is compared with what is left after start, so no sum can overflow. In a message of
  // 100 bytes a start of 90 allows at most 10 bytes, and a start of 100 only an empty field.
  if (start > aMessage.size() || length > aMessage.size() - start)
    return std::nullopt;
  return std::string(aMessage.substr(start, length));
}

// Header fields point into the payload that follows the header; PutField writes the security
// buffer and appends the bytes to the payload.
void PutField(std::string& aHeader, std::string& aPayload, std::size_t aHeaderSize,
              std::string_view aBytes) {
  PutU16(aHeader, aBytes.size());
  PutU16(aHeader, aBytes.size());
  // The offset has to be taken before the payload grows. With a 64-byte header and 24 bytes
  // already in the payload, the field starts at 88. The header is still incomplete here, so its
  // final size comes from the caller.
  PutU32(aHeader, static_cast<std::uint32_t>(aHeaderSize + aPayload.size()));
  aPayload.append(aBytes);
}

std::string NamesOf(std::uint32_t aFlags, std::string_view aBytes) {
  return (aFlags & kNegotiateUnicode) ? Utf8FromUtf16Le(aBytes) : text::BytesToUtf8(aBytes);
}

// An AV pair of the target info.
void PutAvPair(std::string& aOut, std::uint16_t aId, std::string_view aValue) {
  PutU16(aOut, aId);
  PutU16(aOut, aValue.size());
  aOut.append(aValue);
}

} // namespace

std::string Utf16Le(std::string_view aUtf8) {
  std::string out;
  for (char32_t c : text::Utf8ToCodePoints(aUtf8)) {
    if (c >= 0x10000) {
      // Beyond U+FFFF a character becomes a surrogate pair: U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      c -= 0x10000;
      PutU16(out, 0xD800 + (c >> 10));
      PutU16(out, 0xDC00 + (c & 0x3FF));
    } else {
      PutU16(out, c);
    }
  }
  return out;
}

std::string Utf8FromUtf16Le(std::string_view aUtf16) {
  std::u32string points;
  for (std::size_t i = 0; i + 1 < aUtf16.size(); i += 2) {
    char32_t unit = GetU(aUtf16, i, 2);
    // A high surrogate is joined only with a low one right after it. Otherwise it becomes U+FFFD
    // below, and the next unit is read on its own.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < aUtf16.size()) {
      char32_t low = GetU(aUtf16, i + 2, 2);
      if (low >= 0xDC00 && low < 0xE000) {
        points.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    points.push_back(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return text::CodePointsToUtf8(points);
}

// The C.UTF-8 locale's simple mapping is Windows' for the scripts names are written in, and it
// does not depend on the process's own locale.
std::string UpperName(std::string_view aUtf8) {
  // Made once and shared by later calls. If newlocale fails, the null stays too, and each call
  // throws until the process is restarted.
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> locale(
      newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}), &freelocale);
  if (!locale)
    throw std::runtime_error("Auf dem Quillet-Server fehlt das Gebietsschema C.UTF-8 (Paket "
                             "libc-bin); ohne es ist keine Windows-Anmeldung möglich.");
  std::u32string points = text::Utf8ToCodePoints(aUtf8);
  for (char32_t& c : points)
    c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale.get()));
  return text::CodePointsToUtf8(points);
}

std::string Md4(std::string_view aData) {
  // The static is set up once even when the first calls run concurrently; after that it is only
  // read.
  static const TMd4 md4;
  return md4.Digest(aData);
}

std::string HmacMd5(std::string_view aKey, std::string_view aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_md5(), aKey.data(), static_cast<int>(aKey.size()),
            reinterpret_cast<const unsigned char*>(aData.data()), aData.size(), digest, &size))
    throw std::runtime_error("HMAC-MD5 failed");
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string NtV2Hash(std::string_view aUser, std::string_view aDomain, std::string_view aPassword) {
  std::string ntHash = Md4(Utf16Le(aPassword));
  // Only the user name is upper-cased. The domain enters the hash as written, so "Firma" and
  // "FIRMA" give different keys.
  return HmacMd5(ntHash, Utf16Le(UpperName(aUser)) + Utf16Le(aDomain));
}

std::string NegotiateMessage() {
  std::string message(kSignature);
  PutU32(message, 1);
  PutU32(message, kNegotiateUnicode | kNegotiateOem | kRequestTarget | kNegotiateNtlm |
                      kAlwaysSign | kExtendedSessionSecurity);
  // Empty domain and workstation: the authenticate message names them.
  message.append(16, '\0');
  return message;
}

std::optional<TChallenge> ReadChallenge(std::string_view aMessage) {
  // 32 bytes reach to the end of the server challenge at 24 to 31. The target info buffer at 40 to
  // 47 is optional: without the flag, or in a shorter message, TargetInfo stays empty.
  if (MessageType(aMessage) != 2 || aMessage.size() < 32)
    return std::nullopt;
  TChallenge challenge;
  challenge.Flags = GetU(aMessage, 20, 4);
  challenge.ServerChallenge = std::string(aMessage.substr(24, 8));
  if ((challenge.Flags & kTargetInfo) && aMessage.size() >= 48) {
    std::optional<std::string> info = Field(aMessage, 40);
    if (!info)
      return std::nullopt;
    challenge.TargetInfo = *info;
  }
  return challenge;
}

std::string AuthenticateMessage(const TChallenge& aChallenge, std::string_view aUser,
                                std::string_view aPassword, std::string_view aWorkstation,
                                std::string_view aClientChallenge, std::uint64_t aTimestamp) {
  std::string_view user = aUser;
  std::string_view domain;
  // Splits at the first backslash or slash: "FIRMA\anna" gives the domain "FIRMA" and the user
  // "anna". A name with neither, such as "anna@firma", is the user as a whole, with an empty
  // domain.
  if (auto slash = aUser.find_first_of("\\/"); slash != std::string_view::npos) {
    domain = aUser.substr(0, slash);
    user = aUser.substr(slash + 1);
  }
  std::string key = NtV2Hash(user, domain, aPassword);

  // The blob is 8 bytes of version and zeros, the time, the client challenge, 4 zero bytes, the
  // target info and 4 more zero bytes: 32 bytes when the target info is empty.
  std::string blob("\x01\x01\0\0\0\0\0\0", 8);
  PutU64(blob, aTimestamp);
  blob.append(aClientChallenge);
  blob.append(4, '\0');
  blob.append(aChallenge.TargetInfo);
  blob.append(4, '\0');
  // The blob follows its 16-byte proof unencrypted, because the server needs the same bytes to
  // compute the HMAC again.
  std::string ntResponse = HmacMd5(key, aChallenge.ServerChallenge + blob) + blob;
  std::string lmResponse =
      HmacMd5(key, aChallenge.ServerChallenge + std::string(aClientChallenge)) +
      std::string(aClientChallenge);

  // Signature 8, type 4, six security buffers of 8 bytes each and flags 4 make 64. The field
  // offsets are built on this number, so it has to change together with the header.
  constexpr std::size_t kHeaderSize = 64;
  std::uint32_t flags = kNegotiateUnicode | kRequestTarget | kNegotiateNtlm | kAlwaysSign |
                        kExtendedSessionSecurity | (aChallenge.Flags & kTargetInfo);
  std::string header(kSignature);
  PutU32(header, 3);
  std::string payload;
  // The order of these calls is the order of the buffers in the header; ReadAuthenticate expects
  // the first five at 12, 20, 28, 36 and 44.
  PutField(header, payload, kHeaderSize, lmResponse);
  PutField(header, payload, kHeaderSize, ntResponse);
  PutField(header, payload, kHeaderSize, Utf16Le(domain));
  PutField(header, payload, kHeaderSize, Utf16Le(user));
  PutField(header, payload, kHeaderSize, Utf16Le(text::AsciiUpperCopy(aWorkstation)));
  PutField(header, payload, kHeaderSize, {}); // no session key
  PutU32(header, flags);
  return header + payload;
}

std::string ChallengeMessage(std::string_view aServerChallenge, std::string_view aTarget) {
  std::string target = Utf16Le(aTarget);
  std::string info;
  PutAvPair(info, 2, target); // NetBIOS domain name
  PutAvPair(info, 1, target); // NetBIOS computer name
  PutAvPair(info, 0, {});     // end of the list

  // Signature 8, type 4, target buffer 8, flags 4, challenge 8, reserved 8 and target info buffer
  // 8 make 48. This puts the flags at 20, the challenge at 24 and the target info buffer at 40,
  // where ReadChallenge looks for them. A challenge of another length than 8 bytes would shift
  // what follows.
  constexpr std::size_t kHeaderSize = 48;
  std::string header(kSignature);
  PutU32(header, 2);
  std::string payload;
  PutField(header, payload, kHeaderSize, target);
  PutU32(header, kNegotiateUnicode | kRequestTarget | kNegotiateNtlm | kAlwaysSign |
                     kTargetTypeDomain | kExtendedSessionSecurity | kTargetInfo);
  header.append(aServerChallenge);
  header.append(8, '\0'); // reserved
  PutField(header, payload, kHeaderSize, info);
  return header + payload;
}

std::optional<TAuthenticate> ReadAuthenticate(std::string_view aMessage) {
  // 52 bytes cover the five buffers read here, the last one at 44 to 51.
  if (MessageType(aMessage) != 3 || aMessage.size() < 52)
    return std::nullopt;
  auto lm = Field(aMessage, 12);
  auto nt = Field(aMessage, 20);
  auto domain = Field(aMessage, 28);
  auto user = Field(aMessage, 36);
  auto workstation = Field(aMessage, 44);
  if (!lm || !nt || !domain || !user || !workstation)
    return std::nullopt;
  TAuthenticate answer;
  // The flags follow the session key field; a message that ends before them is Unicode.
  answer.Flags = aMessage.size() >= 64 ? GetU(aMessage, 60, 4) : kNegotiateUnicode;
  answer.Domain = NamesOf(answer.Flags, *domain);
  answer.User = NamesOf(answer.Flags, *user);
  answer.Workstation = NamesOf(answer.Flags, *workstation);
  answer.NtResponse = std::move(*nt);
  answer.LmResponse = std::move(*lm);
  return answer;
}

bool VerifyNtV2(const TAuthenticate& aAnswer, std::string_view aServerChallenge,
                std::string_view aPassword) {
  // An NTLMv2 response is a 16-byte proof followed by the client's blob (version 1.1); an
  // NTLMv1 response has exactly 24 bytes.
  const std::string& response = aAnswer.NtResponse;
  // After the proof come at least 28 bytes of blob: version and zeros 8, time 8, client challenge
  // 8 and zeros 4. The size is tested first, so bytes 16 and 17 exist when they are read, and a
  // 24-byte response is already refused by it.
  if (response.size() < 16 + 28 || response[16] != 1 || response[17] != 1)
    return false;
  std::string blob = response.substr(16);
  std::string key = NtV2Hash(aAnswer.User, aAnswer.Domain, aPassword);
  std::string proof = HmacMd5(key, std::string(aServerChallenge) + blob);
  // Takes the same time wherever the bytes differ, so the duration does not tell how much of a
  // proof was right.
  return CRYPTO_memcmp(proof.data(), response.data(), 16) == 0;
}

int MessageType(std::string_view aMessage) {
  // 12 bytes hold the signature and the type. Since anything else gives 0, the readers test
  // signature and type with one comparison.
  if (aMessage.size() < 12 || aMessage.substr(0, 8) != kSignature)
    return 0;
  std::uint32_t type = GetU(aMessage, 8, 4);
  return type >= 1 && type <= 3 ? static_cast<int>(type) : 0;
}

std::string Base64Encode(std::string_view aBytes) {
  // EVP_EncodeBlock also writes a closing zero byte, which its result does not count. For 5 bytes
  // the buffer has 4 * 2 + 1 = 9 bytes and is cut to 8.
  std::string out(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(aBytes.data()),
                             static_cast<int>(aBytes.size()));
  out.resize(static_cast<std::size_t>(size));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view aText) {
  if (aText.empty() || aText.size() % 4 != 0)
    return std::nullopt;
  std::string out(aText.size() / 4 * 3, '\0');
  int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(aText.data()),
                             static_cast<int>(aText.size()));
  if (size < 0)
    return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  for (std::size_t i = aText.size(); i > 0 && aText[i - 1] == '='; --i)
    ++padding;
  // "TQ==" decodes to 3 bytes, of which 2 are padding, so 1 remains. A Base64 group has at most
  // two padding characters, hence the limit.
  out.resize(static_cast<std::size_t>(size) - std::min<std::size_t>(padding, 2));
  return out;
}

std::uint64_t FileTimeNow() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  // One second after the Unix epoch adds 10,000,000 ticks to the constant.
  return kFileTimeOfUnixEpoch + static_cast<std::uint64_t>(ticks);
}

std::string RandomBytes(std::size_t aCount) {
  std::string bytes(aCount, '\0');
  // Throwing here keeps a buffer that is still all zeros from being used as a challenge.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(aCount)) != 1)
    throw std::runtime_error("No random bytes from OpenSSL");
  return bytes;
}

} // namespace quillet::nav::ntlm
