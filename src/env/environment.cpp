#include "env/environment.h"

#include "env/published_media.h"
#include "http/params.h"
#include "http/response.h"
#include "render/template_builder.h"
#include "text/ascii.h"

namespace quillet::env {

bool IsPageToken(const http::TParam& aParam) {
  return !aParam.Flag && text::EqualsIgnoringCase(aParam.Name, kPageTokenField);
}

namespace {

// The position of the matching text becomes the enum value, so "Background", at index 1 of its
// table, yields the enumerator numbered 1. The comparison is exact, including case.
template <typename T, std::size_t N>
T FromText(std::string_view aText, const std::string_view (&aTexts)[N], T aFallback) {
  for (std::size_t i = 0; i < N; ++i) {
    if (aText == aTexts[i]) {
      return static_cast<T>(i);
    }
  }
  return aFallback;
}

// The order of these tables must follow the enumerators, numbered from 0; a text inserted in the
// middle would shift the meaning of those after it.
constexpr std::string_view kLogoLocationTexts[] = {"Top", "Background"};
constexpr std::string_view kLogoSiteTexts[] = {"Login", "Apps", "App"};
constexpr std::string_view kLoginTypeTexts[] = {"UserPassword", "UserPasswordSeparated"};
constexpr std::string_view kFormMethodTexts[] = {"Get", "Post"};

} // namespace

TEnvironmentLogoSites::TEnvironmentLogoSites(std::initializer_list<TEnvironmentLogoSite> aSites) {
  for (auto site : aSites) {
    Include(site);
  }
}

// Each site is one bit, so value 2 sets bit 4 and including a site twice changes nothing. The cast
// keeps eight bits, so enumerators must stay below 8.
void TEnvironmentLogoSites::Include(TEnvironmentLogoSite aSite) {
  fBits = static_cast<std::uint8_t>(fBits | (1u << aSite));
}

bool TEnvironmentLogoSites::Contains(TEnvironmentLogoSite aSite) const {
  return (fBits & (1u << aSite)) != 0;
}

TEnvironmentLogoLocation LogoLocationFromText(std::string_view aText) {
  return FromText(aText, kLogoLocationTexts, ellTop);
}

TEnvironmentLogoSite LogoSiteFromText(std::string_view aText) {
  return FromText(aText, kLogoSiteTexts, elsLogin);
}

TEnvironmentLoginType LoginTypeFromText(std::string_view aText) {
  return FromText(aText, kLoginTypeTexts, eltUserPassword);
}

// Empty or unmatched text gives efmPost, and so does "get", because of its lower case.
TEnvironmentFormMethod FormMethodFromText(std::string_view aText) {
  return FromText(aText, kFormMethodTexts, efmPost);
}

std::vector<std::string> SplitCommaText(std::string_view aText) {
  // Entries are separated by commas and by blanks (and control characters); a quoted entry runs
  // to its closing quote, where a doubled quote stands for one quote character.
  std::vector<std::string> entries;
  std::size_t i = 0;
  const std::size_t n = aText.size();
  // Without the cast, UTF-8 bytes from 0x80 up could be negative chars and would count as blanks.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  auto skipBlanks = [&] {
    while (i < n && isBlank(aText[i])) {
      ++i;
    }
  };
  // The loop expects to start on a non-blank; leading blanks would otherwise yield an empty first
  // entry.
  skipBlanks();
  while (i < n) {
    std::string entry;
    if (aText[i] == '"') {
      ++i;
      // The text "a""b" in its outer quotes gives a"b. A missing closing quote makes the entry run
      // to the end of the text.
      while (i < n) {
        if (aText[i] == '"') {
          ++i;
          if (i < n && aText[i] == '"') {
            entry += '"';
            ++i;
            continue;
          }
          break;
        }
        entry += aText[i++];
      }
    } else {
      while (i < n && !isBlank(aText[i]) && aText[i] != ',') {
        entry += aText[i++];
      }
    }
    entries.push_back(std::move(entry));
    skipBlanks();
    // At most one comma is consumed per entry, so "A,,B" gives "A", an empty entry and "B", while
    // "A B" gives two entries without any comma.
    if (i < n && aText[i] == ',') {
      ++i;
      // This test comes before blanks are skipped, so "A," gives two entries but "A, " gives one.
      if (i == n) {
        entries.emplace_back(); // a final comma stands for one more, empty entry
      }
      skipBlanks();
    }
  }
  return entries;
}

// Empty text gives an empty set, whereas an entry that matches no site name, even an empty one,
// adds elsLogin.
TEnvironmentLogoSites LogoSitesFromText(std::string_view aText) {
  TEnvironmentLogoSites sites;
  for (const auto& entry : SplitCommaText(aText)) {
    sites.Include(LogoSiteFromText(entry));
  }
  return sites;
}

bool TConfiguredEnvironmentSettings::Complete() const {
  return !Code.empty() && !NAVWebserviceURI.empty() && !NAVWebserviceName.empty() &&
         !NAVDefaultCompanyName.empty();
}

TEnvironment::~TEnvironment() = default;

void TEnvironment::Load() {}

void TEnvironment::Save() {}

// The NAV address, service and company names are not copied here. A new display setting needs its
// own line, or the environment keeps its previous value.
void TEnvironment::AssignSettings(const TConfiguredEnvironmentSettings& aSettings) {
  Code = aSettings.Code;
  Indicator = aSettings.Indicator;
  Logo.Active = aSettings.LogoActive;
  Logo.Name = aSettings.LogoName;
  Logo.Location = aSettings.LogoLocation;
  Logo.Sites = aSettings.LogoSites;
  CSSFilename = aSettings.CSSFilename;
  AudioOnReady = aSettings.AudioOnReady;
  AudioOnSpeech = aSettings.AudioOnSpeech;
  HandleInputTypes = aSettings.HandleInputTypes;
  LoginType = aSettings.LoginType;
  LogHTMLToFile = aSettings.LogHTMLToFile;
  FormMethod = aSettings.FormMethod;
}

// Also true for classes derived from TInternalEnvironment.
bool TEnvironment::IsInternal() const {
  return dynamic_cast<const TInternalEnvironment*>(this) != nullptr;
}

void TEnvironment::Response404Site(const TEnvironmentRequest& /*aRequest*/,
                                   http::TResponse& aResponseInfo) {
  aResponseInfo.SetResponseNo(404);
  aResponseInfo.ResponseText = "Document not found";
}

void TEnvironment::ResponseNoCache(http::TResponse& aResponseInfo) {
  // The response object writes one header per field, so the raw "Cache-Control" line that would
  // duplicate the header is not added.
  aResponseInfo.CacheControl = "no-cache";
  aResponseInfo.Pragma = "no-cache";
}

std::unique_ptr<render::TTemplateBuilder>
TEnvironment::CreateTemplate(const TEnvironmentRequest& aRequest, bool aShowLogo,
                             bool aShowFooter) const {
  auto builder = std::make_unique<render::TTemplateBuilder>();
  builder->BodyClass = Code;
  builder->Indicator = Indicator;
  builder->ShowFooter = aShowFooter || !Indicator.empty();
  builder->UserAgent = aRequest.UserAgent;
  builder->AudioOnReady = AudioOnReady;
  builder->HandleInputTypes = HandleInputTypes;
  builder->FormMethod = FormMethod == efmGet ? render::tbfmGet : render::tbfmPost;
  if (!aRequest.PageToken.empty()) {
    builder->Hidden(kPageTokenField, aRequest.PageToken);
  }
  if (aShowLogo && Logo.Active && !Logo.Name.empty()) {
    const RawUTF8 logoURL = "/" + Code + "/logo-" + Logo.Name;
    if (Logo.Location == ellTop) {
      builder->Logo.TopFilename = logoURL;
    } else {
      builder->Logo.BackgroundFilename = logoURL;
    }
  }
  if (!CSSFilename.empty()) {
    builder->CSSFilename = "/" + Code + "/css-" + CSSFilename;
  }
  return builder;
}

std::string TEnvironment::SpokenPrompt(const std::string& aText) const {
  if (aText.empty() || !AudioOnSpeech)
    return {};
  if (GeneratedFiles == nullptr)
    throw std::logic_error("The environment \"" + Code + "\" speaks without generated files");
  return PublishSpeech(*GeneratedFiles, aText);
}

} // namespace quillet::env
