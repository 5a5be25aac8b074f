/*
 * Turns the text of the configuration file into typed settings, one read per call: an accessor
 * goes through the reference to its owning TConfiguration each time and keeps no copy here. Where
 * some values are unusable, the accessor swaps them for the default before returning. Server-wide
 * settings read one fixed section, while environment settings build their section name from an
 * index. TConfiguration creates both views on itself, so a view must not be used after that object
 * is gone.
 */
#include "config/webserver_configuration.h"

#include "platform/computer_name.h"
#include "text/ascii.h"

#include <charconv>
#include <string_view>

namespace quillet::config::webserver {

namespace {

// The rule of the settings whose value below 1 means nothing sensible: the default instead.
int PositiveOr(int aValue, int aDefault) {
  // Accessors that use this read with 0 as the default, so a missing key and an unusable number
  // take the same path: without MaxConnections in the file, 0 becomes 1000; -5 also gives 1000,
  // and 1 stays 1.
  return aValue < 1 ? aDefault : aValue;
}

// An unsigned value written as the file's integers are: decimal, or hexadecimal after "0x".
template <typename T> bool ParseUnsigned(std::string_view aText, T& aValue) {
  // Requiring more than two characters keeps a bare "0x" out of the hexadecimal branch; it is then
  // parsed as decimal, stops at the "x" and fails. "0x1F" leaves the digits "1F", giving 31.
  const bool hex = aText.size() > 2 && aText[0] == '0' && (aText[1] == 'x' || aText[1] == 'X');
  const std::string_view digits = aText.substr(hex ? 2 : 0);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), aValue, hex ? 16 : 10);
  // The whole text must be consumed, so "12MB" fails although aValue already holds 12; callers
  // must use aValue only after true. A sign, a leading blank or a number too large for T fails
  // too.
  return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

} // namespace

int TCommon::Port() const {
  return fConfiguration.ReadInteger(Section, "Port", kDefaultPort);
}

std::string TCommon::Servername() const {
  // The computer name is an argument, so it is looked up on every call, even when the key is set.
  return fConfiguration.ReadString(Section, "Servername", platform::ComputerName());
}

bool TCommon::EnvironmentListing() const {
  return fConfiguration.ReadBool(Section, "EnvironmentListing", false);
}

int TCommon::EnvironmentCount() const {
  return fConfiguration.ReadInteger(Section, "EnvironmentCount", 0);
}

int TCommon::MaxRequestHeaderBytes() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "MaxRequestHeaderBytes", 0),
                    kDefaultMaxRequestHeaderBytes);
}

int TCommon::MaxRequestBodyBytes() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "MaxRequestBodyBytes", 0),
                    kDefaultMaxRequestBodyBytes);
}

int TCommon::RequestReadTimeout() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "RequestReadTimeout", 0),
                    kDefaultRequestReadTimeout);
}

int TCommon::MaxConnections() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "MaxConnections", 0),
                    kDefaultMaxConnections);
}

int TCommon::MaxConnectionsPerAddress() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "MaxConnectionsPerAddress", 0),
                    kDefaultMaxConnectionsPerAddress);
}

int TCommon::HTTPSPort() const {
  // 0 is meaningful here (no HTTPS), so PositiveOr would be wrong for this key.
  return fConfiguration.ReadInteger(Section, "HTTPSPort", 0);
}

std::string TCommon::CertificateFile() const {
  return fConfiguration.ReadString(Section, "CertificateFile", "");
}

std::string TCommon::PrivateKeyFile() const {
  return fConfiguration.ReadString(Section, "PrivateKeyFile", "");
}

bool TCommon::HTTPSOnly() const {
  return fConfiguration.ReadBool(Section, "HTTPSOnly", false);
}

bool TCommon::KeepAlive() const {
  return fConfiguration.ReadBool(Section, "KeepAlive", false);
}

int TCommon::NAVConnectTimeout() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "NAVConnectTimeout", 0),
                    kDefaultNAVConnectTimeout);
}

int TCommon::NAVTimeout() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "NAVTimeout", 0), kDefaultNAVTimeout);
}

bool TCommon::NAVKeepAlive() const {
  return fConfiguration.ReadBool(Section, "NAVKeepAlive", true);
}

std::string TCommon::NAVCAFile() const {
  return fConfiguration.ReadString(Section, "NAVCAFile", "");
}

nav::TNavAuthentication TCommon::NAVAuthentication() const {
  // Folding to lower case lets "NTLM" and "Ntlm" match alike; the literals compared below must
  // therefore stay in lower case.
  const std::string value =
      text::AsciiLowerCopy(fConfiguration.ReadString(Section, "NAVAuthentication", "Auto"));
  if (value == "kerberos")
    return nav::naKerberos;
  if (value == "ntlm")
    return nav::naNtlm;
  if (value == "basic")
    return nav::naBasic;
  // "auto", an empty value and unknown words all end here.
  return nav::naAuto;
}

std::string TCommon::KerberosRealm() const {
  return fConfiguration.ReadString(Section, "KerberosRealm", "");
}

std::string TCommon::KerberosKDC() const {
  return fConfiguration.ReadString(Section, "KerberosKDC", "");
}

std::string TCommon::NAVServicePrincipal() const {
  return fConfiguration.ReadString(Section, "NAVServicePrincipal", "");
}

std::string TCommon::SpeechVoice() const {
  // The default passed to ReadString covers only a missing key; reading with "" and testing
  // afterwards covers an empty value as well.
  const std::string voice = fConfiguration.ReadString(Section, "SpeechVoice", "");
  return voice.empty() ? kDefaultSpeechVoice : voice;
}

int TCommon::SpeechCacheEntries() const {
  const int entries =
      fConfiguration.ReadInteger(Section, "SpeechCacheEntries", kDefaultSpeechCacheEntries);
  // 0 is a valid choice that turns the cache off, so only negative numbers are replaced: -1 gives
  // 200, 0 stays 0.
  return entries < 0 ? kDefaultSpeechCacheEntries : entries;
}

int TCommon::SpeechMaxCharacters() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "SpeechMaxCharacters", 0),
                    kDefaultSpeechMaxCharacters);
}

int TCommon::GeneratedFileLifetime() const {
  return PositiveOr(fConfiguration.ReadInteger(Section, "GeneratedFileLifetime", 0),
                    kDefaultGeneratedFileLifetime);
}

std::uint64_t TCommon::HealthMinFreeTempBytes() const {
  std::uint64_t bytes = 0;
  // Read as text because ReadInteger yields an int, too small for a size such as 5368709120. A
  // missing key gives "", which does not parse and so selects the default, while "0" parses and is
  // kept.
  if (!ParseUnsigned(fConfiguration.ReadString(Section, "HealthMinFreeTempBytes", ""), bytes))
    return kDefaultHealthMinFreeTempBytes;
  return bytes;
}

int TCommon::HealthMinFreeTempPercent() const {
  const int percent = fConfiguration.ReadInteger(Section, "HealthMinFreeTempPercent",
                                                 kDefaultHealthMinFreeTempPercent);
  // Both ends of the range are kept: 0 and 100 pass, 101 gives 5.
  return percent < 0 || percent > 100 ? kDefaultHealthMinFreeTempPercent : percent;
}

std::string TCommon::AdminAddresses() const {
  // Only a missing key gives the default list. An empty value must come back empty, since it means
  // that no one is allowed.
  return fConfiguration.ReadString(Section, "AdminAddresses", kDefaultAdminAddresses);
}

std::string TCommon::SessionStore() const {
  return fConfiguration.ReadString(Section, "SessionStore", "");
}

std::string TCommon::RedisPassword() const {
  return fConfiguration.ReadString(Section, "RedisPassword", "");
}

std::uint32_t TCommon::PasswordKey() const {
  std::uint32_t key = 0;
  // Parsed as 32-bit unsigned, so keys above the int range, up to 0xFFFFFFFF, are accepted;
  // 0x100000000 overflows and gives the default key.
  if (!ParseUnsigned(fConfiguration.ReadString(Section, "PasswordKey", ""), key))
    return kDefaultPasswordKey;
  return key;
}

std::string TEnvironment::SectionName(int aIndex) {
  // The index is written without padding: 3 gives "Environment3", so a section named
  // "Environment03" is not found.
  return "Environment" + std::to_string(aIndex);
}

bool TEnvironment::GetExists(int aIndex) const {
  // The getters below return their defaults for an absent section, so this call is what tells a
  // gap in the numbering from an environment with empty settings.
  return fConfiguration.SectionExists(SectionName(aIndex));
}

// One name serves as both getter suffix and key text: Code defines GetCode, which reads the key
// "Code". Renaming an entry therefore also changes the key looked up in the file.
#define QUILLET_STRING_KEY(Key)                                                                    \
  std::string TEnvironment::Get##Key(int aIndex) const {                                           \
    return fConfiguration.ReadString(SectionName(aIndex), #Key, "");                               \
  }
// Also pastes the name onto kDefault, so a switch without its constant in TEnvironment does not
// compile.
#define QUILLET_BOOL_KEY(Key)                                                                      \
  bool TEnvironment::Get##Key(int aIndex) const {                                                  \
    return fConfiguration.ReadBool(SectionName(aIndex), #Key, kDefault##Key);                      \
  }

// Each entry needs a matching declaration in the class, with the return type of its macro.
QUILLET_STRING_KEY(Code)
QUILLET_STRING_KEY(NAVWebserviceURI)
QUILLET_STRING_KEY(NAVWebserviceName)
QUILLET_STRING_KEY(NAVDefaultCompanyName)
QUILLET_STRING_KEY(Indicator)
QUILLET_BOOL_KEY(LogoActive)
QUILLET_STRING_KEY(LogoName)
QUILLET_STRING_KEY(LogoLocation)
QUILLET_STRING_KEY(LogoSites)
QUILLET_STRING_KEY(CSSFilename)
QUILLET_BOOL_KEY(AudioOnReady)
QUILLET_BOOL_KEY(AudioOnSpeech)
QUILLET_BOOL_KEY(HandleInputTypes)
QUILLET_STRING_KEY(LoginType)
QUILLET_BOOL_KEY(LogHTMLToFile)
QUILLET_STRING_KEY(FormMethod)
QUILLET_STRING_KEY(PrintPathMap)
QUILLET_BOOL_KEY(ReplayProtection)

#undef QUILLET_STRING_KEY
#undef QUILLET_BOOL_KEY

TConfiguration::TConfiguration(bool aMustExist)
    : config::TConfiguration(aMustExist), fCommon(std::make_unique<TCommon>(*this)),
      fEnvironment(std::make_unique<TEnvironment>(*this)) {}

// The views receive *this while it is still under construction. This works because TSection's
// constructor merely binds the reference; a view that called Common() or Environment() while being
// constructed could reach a pointer not yet set.
TConfiguration::TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                               const std::string& aFileName, bool aMustExist)
    : config::TConfiguration(aDataPath, aApplicationPath, aFileName, aMustExist),
      fCommon(std::make_unique<TCommon>(*this)),
      fEnvironment(std::make_unique<TEnvironment>(*this)) {}

// Members go in reverse order: Environment, Common, then the file.
TConfiguration::~TConfiguration() = default;

} // namespace quillet::config::webserver
