#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// NTLM messages (negotiate, challenge, authenticate) with the NTLMv2 response, as Windows
// authentication carries them in "Authorization: NTLM ..." or inside "Negotiate ...". The client
// half answers NAV under either name; the server half lets the NAV simulator check a client's
// answer against the password it knows. Byte strings are raw bytes.
namespace quillet::nav::ntlm {

// Flags of the messages (little-endian 32 bits on the wire).
constexpr std::uint32_t kNegotiateUnicode = 0x00000001;
constexpr std::uint32_t kNegotiateOem = 0x00000002;
constexpr std::uint32_t kRequestTarget = 0x00000004;
constexpr std::uint32_t kNegotiateNtlm = 0x00000200;
constexpr std::uint32_t kAlwaysSign = 0x00008000;
constexpr std::uint32_t kTargetTypeDomain = 0x00010000;
constexpr std::uint32_t kExtendedSessionSecurity = 0x00080000;
constexpr std::uint32_t kTargetInfo = 0x00800000;

// UTF-8 to UTF-16LE bytes (invalid UTF-8 bytes count as U+FFFD).
std::string Utf16Le(std::string_view aUtf8);
// UTF-16LE bytes to UTF-8; an odd trailing byte is dropped.
std::string Utf8FromUtf16Le(std::string_view aUtf16);

// A user name upper-cased as Windows does it: letter by letter, one code point to one ("łukasz"
// gives "ŁUKASZ", "ß" stays). The hash takes the name so, and Windows compares names so.
std::string UpperName(std::string_view aUtf8);

std::string Md4(std::string_view aData);
std::string HmacMd5(std::string_view aKey, std::string_view aData);

// NTOWFv2: HMAC-MD5 keyed with the NT hash (MD4 of the UTF-16LE password) over the UTF-16LE
// upper-case user name followed by the domain.
std::string NtV2Hash(std::string_view aUser, std::string_view aDomain, std::string_view aPassword);

// ---- client ----

// The negotiate message (type 1): Unicode, NTLM, extended session security, target requested.
std::string NegotiateMessage();

// What the client needs from the challenge message (type 2).
struct TChallenge {
  std::uint32_t Flags = 0;
  std::string ServerChallenge; // 8 bytes
  std::string TargetInfo;      // AV pairs, may be empty
};
// Reads a challenge message; nullopt when it is none.
std::optional<TChallenge> ReadChallenge(std::string_view aMessage);

// The authenticate message (type 3) with the NTLMv2 and LMv2 responses. aUser may be
// "DOMAIN\user". aClientChallenge (8 bytes) and aTimestamp (Windows file time) make the
// response; callers pass fresh random bytes and the current time.
std::string AuthenticateMessage(const TChallenge& aChallenge, std::string_view aUser,
                                std::string_view aPassword, std::string_view aWorkstation,
                                std::string_view aClientChallenge, std::uint64_t aTimestamp);

// ---- server ----

// The challenge message (type 2) for aServerChallenge (8 bytes), naming aTarget as the domain
// and the server.
std::string ChallengeMessage(std::string_view aServerChallenge, std::string_view aTarget);

// What the client sent in its authenticate message (type 3). Names are UTF-8.
struct TAuthenticate {
  std::uint32_t Flags = 0;
  std::string Domain;
  std::string User;
  std::string Workstation;
  std::string NtResponse;
  std::string LmResponse;
};
// Reads an authenticate message; nullopt when it is none or its fields lie outside it.
std::optional<TAuthenticate> ReadAuthenticate(std::string_view aMessage);

// True when aAnswer carries an NTLMv2 response to aServerChallenge made with aPassword for the
// user and domain it names. NTLMv1 answers are refused.
bool VerifyNtV2(const TAuthenticate& aAnswer, std::string_view aServerChallenge,
                std::string_view aPassword);

// The message type (1, 2 or 3) of an NTLM message, or 0 for anything else.
int MessageType(std::string_view aMessage);

// Base64 as the Authorization and WWW-Authenticate headers carry the messages; Decode gives
// nullopt for text that is not Base64.
std::string Base64Encode(std::string_view aBytes);
std::optional<std::string> Base64Decode(std::string_view aText);

// Windows file time (100 ns since 1601-01-01) of now.
std::uint64_t FileTimeNow();
// aCount random bytes from the operating system.
std::string RandomBytes(std::size_t aCount);

} // namespace quillet::nav::ntlm
