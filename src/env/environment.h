#pragma once

#include "config/webserver_configuration.h"
#include "env/request_failure.h"
#include "http/user_agent.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::http {
struct TRequest;
class TResponse;
class TCookies;
class TParams;
struct TParam;
} // namespace quillet::http

namespace quillet::render {
class TTemplateBuilder;
} // namespace quillet::render

namespace quillet::metrics {
class TEnvironmentMetrics;
} // namespace quillet::metrics

namespace quillet::env {

// UTF-8 text, the text type of the web layer.
using RawUTF8 = std::string;

class TEnvironment;
class TEnvironments;
class TGeneratedFiles;
class TSessionClaim;

// Raised by an environment's Load when the environment cannot serve (its session file cannot be
// read); the registry keeps it out of service and the other environments serve on.
class TEnvironmentUnavailable : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Where the logo is drawn.
enum TEnvironmentLogoLocation : std::uint8_t { ellTop, ellBackground };
// Which pages show the logo.
enum TEnvironmentLogoSite : std::uint8_t { elsLogin, elsApps, elsApp };
// Which variant of the login page is shown.
enum TEnvironmentLoginType : std::uint8_t { eltUserPassword, eltUserPasswordSeparated };
// The form method of the environment's pages.
enum TEnvironmentFormMethod : std::uint8_t { efmGet, efmPost };

// A set of logo sites.
class TEnvironmentLogoSites {
public:
  TEnvironmentLogoSites() = default;
  TEnvironmentLogoSites(std::initializer_list<TEnvironmentLogoSite> aSites);

  void Include(TEnvironmentLogoSite aSite);
  bool Contains(TEnvironmentLogoSite aSite) const;
  bool Empty() const { return fBits == 0; }
  bool operator==(const TEnvironmentLogoSites&) const = default;

private:
  std::uint8_t fBits = 0;
};

// Conversions from the configuration texts. The texts are compared case-sensitively; an
// unknown or empty text gives the first value of each type, except for the form method,
// where it gives efmPost.
TEnvironmentLogoLocation LogoLocationFromText(std::string_view aText); // "Top", "Background"
TEnvironmentLogoSite LogoSiteFromText(std::string_view aText);         // "Login", "Apps", "App"
TEnvironmentLoginType LoginTypeFromText(std::string_view aText);       // "UserPassword", ...
TEnvironmentFormMethod FormMethodFromText(std::string_view aText);     // "Get", "Post"
// A comma text ("Login,App", "Apps, Foo", "\"App\""): commas and blanks separate entries, an
// entry may be enclosed in double quotes; every entry goes through LogoSiteFromText, so an
// unknown entry adds elsLogin. An empty text gives the empty set.
TEnvironmentLogoSites LogoSitesFromText(std::string_view aText);

// Splits a comma text into its entries (the rules of LogoSitesFromText).
std::vector<std::string> SplitCommaText(std::string_view aText);

struct TEnvironmentLogo {
  bool Active = false;
  RawUTF8 Name; // the logo file's name without the prefix "logo-"
  TEnvironmentLogoLocation Location = ellTop;
  TEnvironmentLogoSites Sites;
};

// Every key of a configured [Environment<N>] section, converted (texts in UTF-8). Missing keys
// hold the configuration's defaults; values of the three choices that name none of them hold the
// choice given below.
struct TConfiguredEnvironmentSettings {
  using TSection = config::webserver::TEnvironment;

  RawUTF8 Code;
  RawUTF8 NAVWebserviceURI;
  RawUTF8 NAVWebserviceName;
  RawUTF8 NAVDefaultCompanyName;
  RawUTF8 Indicator;
  bool LogoActive = TSection::kDefaultLogoActive;
  RawUTF8 LogoName;
  TEnvironmentLogoLocation LogoLocation = ellTop;
  TEnvironmentLogoSites LogoSites;
  RawUTF8 CSSFilename;
  bool AudioOnReady = TSection::kDefaultAudioOnReady;
  bool AudioOnSpeech = TSection::kDefaultAudioOnSpeech;
  bool HandleInputTypes = TSection::kDefaultHandleInputTypes;
  TEnvironmentLoginType LoginType = eltUserPassword;
  bool LogHTMLToFile = TSection::kDefaultLogHTMLToFile;
  TEnvironmentFormMethod FormMethod = efmPost;
  RawUTF8 PrintPathMap; // Windows prefixes of NAV's print paths and their local mounts
  // Pages carry a token; repeated and stale posts never reach NAV.
  bool ReplayProtection = TSection::kDefaultReplayProtection;

  // True when the four keys an application environment needs are all set.
  bool Complete() const;
};

// The middle segments of a request path.
using TEnvironmentRequestPathArray = std::vector<RawUTF8>;

// The request as every environment receives it; filled only by the web server. The pointed-to
// HTTP objects belong to the HTTP component and live as long as the request; Environment and
// Environments belong to the web server.
struct TEnvironmentRequest {
  TEnvironment* Environment = nullptr;
  TEnvironments* Environments = nullptr;
  TEnvironmentRequestPathArray Path; // the segments between the first and the last
  RawUTF8 Document;                  // the last segment of a path with two or more segments
  const http::TCookies* Cookies = nullptr;
  http::TParams* Params = nullptr;         // name/value pairs after the button rewrite
  http::TUserAgent UserAgent;              // with the web server's defaults applied
  http::TRequest* IdInfo = nullptr;        // the complete request (remote address, headers)
  const TFailureLog* FailureLog = nullptr; // where the detail of a failed request goes
  RawUTF8 PageToken; // carried by the page rendered for this request in kPageTokenField
  // The request's hold on its session in the shared session store; null with session files.
  const TSessionClaim* SessionClaim = nullptr;
};

// The hidden field of replay-safe forms (the page's token); never passed on to NAV.
inline constexpr std::string_view kPageTokenField = "system-page-token";
// Whether aParam is a page token (kPageTokenField, in any case).
bool IsPageToken(const http::TParam& aParam);

// A named tenant of the server: its settings and the helpers every environment uses to answer.
// After start-up the settings are only read; ExecuteRequest runs on many threads at once.
class TEnvironment {
public:
  TEnvironment() = default;
  virtual ~TEnvironment();
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

  // Called once after the settings are in place.
  virtual void Load();
  // Writes the environment's persistent state.
  virtual void Save();
  // Answers one HTTP request.
  virtual void ExecuteRequest(TEnvironmentRequest aRequest, http::TResponse& aResponseInfo) = 0;

  // Copies the base fields of a configured section (everything but the three NAV keys).
  void AssignSettings(const TConfiguredEnvironmentSettings& aSettings);

  // True for the built-in environments (TInternalEnvironment).
  bool IsInternal() const;

  // Status 404 with the status text "Document not found"; no content.
  static void Response404Site(const TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo);
  // Cache-Control and Pragma "no-cache".
  static void ResponseNoCache(http::TResponse& aResponseInfo);
  // A page builder prepared in this environment's look; title, focus and body are the caller's.
  std::unique_ptr<render::TTemplateBuilder> CreateTemplate(const TEnvironmentRequest& aRequest,
                                                           bool aShowLogo, bool aShowFooter) const;

  RawUTF8 Code; // as configured (case kept); empty for built-in environments
  RawUTF8 URI;  // absolute URL, set by the web server once the registry is complete
  RawUTF8 Indicator;
  TEnvironmentLogo Logo;
  RawUTF8 CSSFilename;
  bool AudioOnReady = false;
  bool AudioOnSpeech = false;
  bool HandleInputTypes = false;
  TEnvironmentLoginType LoginType = eltUserPassword;
  bool LogHTMLToFile = false;
  TEnvironmentFormMethod FormMethod = efmGet;
  // This environment's counters, set by the web server with URI; null when nothing counts.
  metrics::TEnvironmentMetrics* Metrics = nullptr;
  // The server's generated files, set by the web server with URI.
  TGeneratedFiles* GeneratedFiles = nullptr;

  // The URL of aText (UTF-8) spoken into a generated file, for a page's audio; empty when the
  // environment does not speak (AudioOnSpeech) or aText is empty. Errors of the synthesis and
  // the store propagate.
  std::string SpokenPrompt(const std::string& aText) const;
};

// Marks the environments that come with the server ("r", "t", "setup", "info", "metrics",
// "admin", "health"); they are not read from the configuration and never listed.
class TInternalEnvironment : public TEnvironment {};

} // namespace quillet::env
