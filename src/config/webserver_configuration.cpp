#include "config/webserver_configuration.h"

#include "platform/computer_name.h"

#include <cctype>
#include <charconv>
#include <string_view>

namespace quillet::config::webserver {

int TCommon::Port() const {
  return fConfiguration.ReadInteger(Section, "Port", 8082);
}

std::string TCommon::Servername() const {
  return fConfiguration.ReadString(Section, "Servername", platform::ComputerName());
}

bool TCommon::EnvironmentListing() const {
  return fConfiguration.ReadBool(Section, "EnvironmentListing", false);
}

int TCommon::EnvironmentCount() const {
  return fConfiguration.ReadInteger(Section, "EnvironmentCount", 0);
}

int TCommon::MaxRequestHeaderBytes() const {
  return fConfiguration.ReadInteger(Section, "MaxRequestHeaderBytes", 16384);
}

int TCommon::MaxRequestBodyBytes() const {
  return fConfiguration.ReadInteger(Section, "MaxRequestBodyBytes", 1048576);
}

int TCommon::RequestReadTimeout() const {
  return fConfiguration.ReadInteger(Section, "RequestReadTimeout", 30);
}

int TCommon::MaxConnections() const {
  return fConfiguration.ReadInteger(Section, "MaxConnections", 1000);
}

int TCommon::MaxConnectionsPerAddress() const {
  return fConfiguration.ReadInteger(Section, "MaxConnectionsPerAddress", 100);
}

int TCommon::HTTPSPort() const {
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
  return fConfiguration.ReadInteger(Section, "NAVConnectTimeout", 10);
}

int TCommon::NAVTimeout() const {
  return fConfiguration.ReadInteger(Section, "NAVTimeout", 120);
}

bool TCommon::NAVKeepAlive() const {
  return fConfiguration.ReadBool(Section, "NAVKeepAlive", true);
}

std::string TCommon::NAVCAFile() const {
  return fConfiguration.ReadString(Section, "NAVCAFile", "");
}

nav::TNavAuthentication TCommon::NAVAuthentication() const {
  std::string value = fConfiguration.ReadString(Section, "NAVAuthentication", "Auto");
  for (char& c : value)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (value == "kerberos")
    return nav::naKerberos;
  if (value == "ntlm")
    return nav::naNtlm;
  if (value == "basic")
    return nav::naBasic;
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
  return fConfiguration.ReadString(Section, "SpeechVoice", "de");
}

int TCommon::SpeechCacheEntries() const {
  return fConfiguration.ReadInteger(Section, "SpeechCacheEntries", 200);
}

int TCommon::SpeechMaxCharacters() const {
  return fConfiguration.ReadInteger(Section, "SpeechMaxCharacters", 500);
}

int TCommon::GeneratedFileLifetime() const {
  const int minutes = fConfiguration.ReadInteger(Section, "GeneratedFileLifetime", 1440);
  return minutes < 1 ? 1440 : minutes;
}

std::uint64_t TCommon::HealthMinFreeTempBytes() const {
  constexpr std::uint64_t kDefault = 100ull * 1024 * 1024;
  const std::string text = fConfiguration.ReadString(Section, "HealthMinFreeTempBytes", "");
  std::uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return kDefault;
  return bytes;
}

int TCommon::HealthMinFreeTempPercent() const {
  const int percent = fConfiguration.ReadInteger(Section, "HealthMinFreeTempPercent", 5);
  return percent < 0 || percent > 100 ? 5 : percent;
}

std::string TCommon::AdminAddresses() const {
  return fConfiguration.ReadString(Section, "AdminAddresses", "127.0.0.1, ::1");
}

std::string TCommon::SessionStore() const {
  return fConfiguration.ReadString(Section, "SessionStore", "");
}

std::string TCommon::RedisPassword() const {
  return fConfiguration.ReadString(Section, "RedisPassword", "");
}

std::uint32_t TCommon::PasswordKey() const {
  const std::string text = fConfiguration.ReadString(Section, "PasswordKey", "");
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
  std::uint32_t key = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), key, hex ? 16 : 10);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return DefaultPasswordKey;
  return key;
}

std::string TEnvironment::SectionName(int aIndex) {
  return "Environment" + std::to_string(aIndex);
}

bool TEnvironment::GetExists(int aIndex) const {
  return fConfiguration.SectionExists(SectionName(aIndex));
}

#define QUILLET_STRING_KEY(Key)                                                                    \
  std::string TEnvironment::Get##Key(int aIndex) const {                                           \
    return fConfiguration.ReadString(SectionName(aIndex), #Key, "");                               \
  }
#define QUILLET_BOOL_KEY(Key, Default)                                                             \
  bool TEnvironment::Get##Key(int aIndex) const {                                                  \
    return fConfiguration.ReadBool(SectionName(aIndex), #Key, Default);                            \
  }

QUILLET_STRING_KEY(Code)
QUILLET_STRING_KEY(NAVWebserviceURI)
QUILLET_STRING_KEY(NAVWebserviceName)
QUILLET_STRING_KEY(NAVDefaultCompanyName)
QUILLET_STRING_KEY(Indicator)
QUILLET_BOOL_KEY(LogoActive, false)
QUILLET_STRING_KEY(LogoName)
QUILLET_STRING_KEY(LogoLocation)
QUILLET_STRING_KEY(LogoSites)
QUILLET_STRING_KEY(CSSFilename)
QUILLET_BOOL_KEY(AudioOnReady, true)
QUILLET_BOOL_KEY(AudioOnSpeech, true)
QUILLET_BOOL_KEY(HandleInputTypes, true)
QUILLET_STRING_KEY(LoginType)
QUILLET_BOOL_KEY(LogHTMLToFile, false)
QUILLET_STRING_KEY(FormMethod)
QUILLET_STRING_KEY(PrintPathMap)
QUILLET_BOOL_KEY(ReplayProtection, true)

#undef QUILLET_STRING_KEY
#undef QUILLET_BOOL_KEY

TConfiguration::TConfiguration(bool aMustExist)
    : config::TConfiguration(aMustExist), fCommon(std::make_unique<TCommon>(*this)),
      fEnvironment(std::make_unique<TEnvironment>(*this)) {}

TConfiguration::TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                               const std::string& aFileName, bool aMustExist)
    : config::TConfiguration(aDataPath, aApplicationPath, aFileName, aMustExist),
      fCommon(std::make_unique<TCommon>(*this)),
      fEnvironment(std::make_unique<TEnvironment>(*this)) {}

// Members go in reverse order: Environment, Common, then the file.
TConfiguration::~TConfiguration() = default;

} // namespace quillet::config::webserver
