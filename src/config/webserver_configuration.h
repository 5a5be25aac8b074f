#pragma once

#include "config/configuration.h"
#include "nav/authentication.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quillet::config::webserver {

class TConfiguration;

// Typed read access to one part of the configuration file.
class TSection {
public:
  explicit TSection(const TConfiguration& aConfiguration) : fConfiguration(aConfiguration) {}

protected:
  const TConfiguration& fConfiguration;
};

// Section "Common": the server as a whole.
class TCommon : public TSection {
public:
  using TSection::TSection;

  static constexpr const char* Section = "Common";

  // The defaults of the section, in this one place. Each accessor gives the value to use: a
  // missing key, and a value its comment names as unusable, give the default, so callers take
  // what the accessor returns as it is.
  static constexpr int kDefaultPort = 8082;
  static constexpr int kDefaultMaxRequestHeaderBytes = 16384;
  static constexpr int kDefaultMaxRequestBodyBytes = 1048576;
  static constexpr int kDefaultRequestReadTimeout = 30;
  static constexpr int kDefaultMaxConnections = 1000;
  static constexpr int kDefaultMaxConnectionsPerAddress = 100;
  static constexpr int kDefaultNAVConnectTimeout = 10;
  static constexpr int kDefaultNAVTimeout = 120;
  static constexpr const char* kDefaultSpeechVoice = "de";
  static constexpr int kDefaultSpeechCacheEntries = 200;
  static constexpr int kDefaultSpeechMaxCharacters = 500;
  static constexpr int kDefaultGeneratedFileLifetime = 1440;
  static constexpr std::uint64_t kDefaultHealthMinFreeTempBytes = 100ull * 1024 * 1024;
  static constexpr int kDefaultHealthMinFreeTempPercent = 5;
  static constexpr std::uint32_t kDefaultPasswordKey = 0x5A3C96E1;
  static constexpr const char* kDefaultAdminAddresses = "127.0.0.1, ::1";

  // TCP port of the listener; the listener takes the low 16 bits.
  int Port() const;
  // Host name in generated URLs; default: the computer name (host name's first label).
  std::string Servername() const;
  // Whether the default page links the configured environments (false).
  bool EnvironmentListing() const;
  // Number of [Environment<N>] sections to look at (0).
  int EnvironmentCount() const;

  // Limits of the HTTP listener (seconds for the read time-out); a value below 1 would refuse
  // every request and gives the default.
  int MaxRequestHeaderBytes() const;
  int MaxRequestBodyBytes() const;
  int RequestReadTimeout() const;
  int MaxConnections() const;
  // Concurrent connections of one client address; terminals behind one NAT share it.
  int MaxConnectionsPerAddress() const;
  // HTTPS beside HTTP: port (0: none), PEM files of the certificate with its chain and of the
  // private key (relative names lie in the data folder), and whether plain HTTP only redirects
  // to HTTPS (false).
  int HTTPSPort() const;
  std::string CertificateFile() const;
  std::string PrivateKeyFile() const;
  bool HTTPSOnly() const;
  // Whether a plain HTTP connection may carry further requests (false; HTTPS always may).
  bool KeepAlive() const;
  // Time limits of NAV web-service calls in seconds; a value below 1 gives the default.
  int NAVConnectTimeout() const;
  int NAVTimeout() const;
  // Whether connections to NAV are kept and reused between calls (true).
  bool NAVKeepAlive() const;
  // PEM file with CA certificates for NAV's HTTPS certificate, besides the system's (empty).
  std::string NAVCAFile() const;
  // How Quillet answers NAV's authentication: "Auto" (default; also for any other value),
  // "Kerberos", "NTLM" or "Basic", in any case.
  nav::TNavAuthentication NAVAuthentication() const;
  // Kerberos realm of user names that name none (empty: only "user@REALM" names use Kerberos),
  // "host[:port]" of its KDC (empty: the system's krb5.conf or DNS), and NAV's service principal
  // (empty: "HTTP/" + the host of each environment's NAVWebserviceURI).
  std::string KerberosRealm() const;
  std::string KerberosKDC() const;
  std::string NAVServicePrincipal() const;
  // Speech synthesis: voice name (an empty value gives the default), number of cached spoken
  // texts (below 0 gives the default; 0 keeps none) and the most characters of one text that
  // are spoken (below 1 gives the default).
  std::string SpeechVoice() const;
  int SpeechCacheEntries() const;
  int SpeechMaxCharacters() const;
  // Minutes a generated file (spoken text, QR image or sheet, page log) is kept in the temporary
  // folder; a value below 1 gives the default.
  int GeneratedFileLifetime() const;
  // /health/ answers 503 when the file system of the temporary folder has less free space than
  // the smaller of these: bytes and a percentage of its size; 0 in either switches the check
  // off. A byte count that is no unsigned number and a percentage outside 0 to 100 give the
  // default.
  std::uint64_t HealthMinFreeTempBytes() const;
  int HealthMinFreeTempPercent() const;
  // Key of the scrambling that protects passwords in session files; decimal or "0x" hexadecimal,
  // 32 bits. Session files can only be read with the key they were written with.
  std::uint32_t PasswordKey() const;
  // Client addresses and CIDR ranges allowed to read /metrics/ and /admin/, comma-separated; an
  // empty value allows no one.
  std::string AdminAddresses() const;
  // Where the terminals' sessions live: empty (default) for the session files in the temporary
  // folder, or "redis://host:port/db" for a Redis shared by several servers, with the password of
  // Redis AUTH (empty: none).
  std::string SessionStore() const;
  std::string RedisPassword() const;
};

// Sections "Environment1" ... "Environment<EnvironmentCount>": one configured environment each.
class TEnvironment : public TSection {
public:
  using TSection::TSection;

  // "Environment" + aIndex
  static std::string SectionName(int aIndex);

  // The defaults of the switches; every text key defaults to empty.
  static constexpr bool kDefaultLogoActive = false;
  static constexpr bool kDefaultAudioOnReady = true;
  static constexpr bool kDefaultAudioOnSpeech = true;
  static constexpr bool kDefaultHandleInputTypes = true;
  static constexpr bool kDefaultLogHTMLToFile = false;
  static constexpr bool kDefaultReplayProtection = true;

  // A section exists when it holds at least one key.
  bool GetExists(int aIndex) const;
  std::string GetCode(int aIndex) const;
  std::string GetNAVWebserviceURI(int aIndex) const;
  std::string GetNAVWebserviceName(int aIndex) const;
  std::string GetNAVDefaultCompanyName(int aIndex) const;
  std::string GetIndicator(int aIndex) const;
  bool GetLogoActive(int aIndex) const;
  std::string GetLogoName(int aIndex) const;
  std::string GetLogoLocation(int aIndex) const;
  std::string GetLogoSites(int aIndex) const;
  std::string GetCSSFilename(int aIndex) const;
  bool GetAudioOnReady(int aIndex) const;
  bool GetAudioOnSpeech(int aIndex) const;
  bool GetHandleInputTypes(int aIndex) const;
  std::string GetLoginType(int aIndex) const;
  bool GetLogHTMLToFile(int aIndex) const;
  std::string GetFormMethod(int aIndex) const;
  // "<windows prefix>=<local prefix>;..." for the PDF paths NAV names (empty).
  std::string GetPrintPathMap(int aIndex) const;
  bool GetReplayProtection(int aIndex) const;
};

// The web server's view of the configuration file.
class TConfiguration : public config::TConfiguration {
public:
  // aMustExist: see config::TConfiguration.
  explicit TConfiguration(bool aMustExist = false);
  ~TConfiguration() override;

  const TCommon& Common() const { return *fCommon; }
  const TEnvironment& Environment() const { return *fEnvironment; }

protected:
  TConfiguration(const std::string& aDataPath, const std::string& aApplicationPath,
                 const std::string& aFileName, bool aMustExist = false);

private:
  std::unique_ptr<TCommon> fCommon;
  std::unique_ptr<TEnvironment> fEnvironment;
};

} // namespace quillet::config::webserver
