#include "env/environments.h"

#include "config/webserver_configuration.h"
#include "text/ascii.h"

#include <algorithm>
#include <charconv>

namespace quillet::env {

namespace {

// The numbers N of the sections "Environment<N>" in the file (names matched ignoring case, N
// written without leading zeros) with 1 <= N <= aCount, in increasing order. Taken from the
// file's sections rather than by trying every number, so that a huge count costs nothing.
std::vector<int> EnvironmentNumbers(const config::TIniFile& aFile, int aCount) {
  constexpr std::string_view kPrefix = "environment";
  std::vector<int> numbers;
  for (const auto& name : aFile.ReadSections()) {
    if (name.size() <= kPrefix.size() || name[kPrefix.size()] == '0') {
      continue;
    }
    const bool prefix = text::StartsWithIgnoringCase(name, kPrefix);
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    int number = 0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (prefix && error == std::errc() && end == last && number >= 1 && number <= aCount) {
      numbers.push_back(number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The plain lower-case letter of U+00C0 .. U+00FF, or 0 where the character stays as it is.
constexpr char kLatin1Fold[64] = {
    // U+00C0 .. U+00CF: À Á Â Ã Ä Å Æ Ç È É Ê Ë Ì Í Î Ï
    'a', 'a', 'a', 'a', 'a', 'a', 0, 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    // U+00D0 .. U+00DF: Ð Ñ Ò Ó Ô Õ Ö × Ø Ù Ú Û Ü Ý Þ ß
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0, 'o', 'u', 'u', 'u', 'u', 'y', 0, 0,
    // U+00E0 .. U+00EF: à á â ã ä å æ ç è é ê ë ì í î ï
    'a', 'a', 'a', 'a', 'a', 'a', 0, 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    // U+00F0 .. U+00FF: ð ñ ò ó ô õ ö ÷ ø ù ú û ü ý þ ÿ
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0, 'o', 'u', 'u', 'u', 'u', 'y', 0, 'y'};

} // namespace

RawUTF8 FoldKey(std::string_view aKey) {
  RawUTF8 folded;
  folded.reserve(aKey.size());
  for (std::size_t i = 0; i < aKey.size(); ++i) {
    const auto c = static_cast<unsigned char>(aKey[i]);
    // U+00C0 .. U+00FF are the two-byte sequences C3 80 .. C3 BF.
    if (c == 0xC3 && i + 1 < aKey.size()) {
      const auto next = static_cast<unsigned char>(aKey[i + 1]);
      if (next >= 0x80 && next <= 0xBF && kLatin1Fold[next - 0x80] != 0) {
        folded += kLatin1Fold[next - 0x80];
        ++i;
        continue;
      }
    }
    folded += text::AsciiLower(static_cast<char>(c));
  }
  return folded;
}

TConfiguredEnvironmentSettings
ReadEnvironmentSettings(const config::webserver::TConfiguration& aConfiguration, int aIndex) {
  const auto& section = aConfiguration.Environment();
  TConfiguredEnvironmentSettings settings;
  settings.Code = section.GetCode(aIndex);
  settings.NAVWebserviceURI = section.GetNAVWebserviceURI(aIndex);
  settings.NAVWebserviceName = section.GetNAVWebserviceName(aIndex);
  settings.NAVDefaultCompanyName = section.GetNAVDefaultCompanyName(aIndex);
  settings.Indicator = section.GetIndicator(aIndex);
  settings.LogoActive = section.GetLogoActive(aIndex);
  settings.LogoName = section.GetLogoName(aIndex);
  settings.LogoLocation = LogoLocationFromText(section.GetLogoLocation(aIndex));
  settings.LogoSites = LogoSitesFromText(section.GetLogoSites(aIndex));
  settings.CSSFilename = section.GetCSSFilename(aIndex);
  settings.AudioOnReady = section.GetAudioOnReady(aIndex);
  settings.AudioOnSpeech = section.GetAudioOnSpeech(aIndex);
  settings.HandleInputTypes = section.GetHandleInputTypes(aIndex);
  settings.LoginType = LoginTypeFromText(section.GetLoginType(aIndex));
  settings.LogHTMLToFile = section.GetLogHTMLToFile(aIndex);
  settings.FormMethod = FormMethodFromText(section.GetFormMethod(aIndex));
  settings.PrintPathMap = section.GetPrintPathMap(aIndex);
  settings.ReplayProtection = section.GetReplayProtection(aIndex);
  return settings;
}

TEnvironments::~TEnvironments() = default;

void TEnvironments::Load(const TFactory& aFactory, const TUnavailableReport& aReport) {
  const config::webserver::TConfiguration configuration;
  Load(configuration, aFactory, aReport);
}

void TEnvironments::Load(const config::webserver::TConfiguration& aConfiguration,
                         const TFactory& aFactory, const TUnavailableReport& aReport) {
  const int count = aConfiguration.Common().EnvironmentCount();
  for (const int index : EnvironmentNumbers(aConfiguration, count)) {
    if (!aConfiguration.Environment().GetExists(index)) {
      continue;
    }
    const auto settings = ReadEnvironmentSettings(aConfiguration, index);
    if (!settings.Complete()) {
      continue;
    }
    auto environment = aFactory(settings);
    if (!environment) {
      throw std::runtime_error("No environment was created for the code \"" + settings.Code + "\"");
    }
    environment->AssignSettings(settings);
    TEnvironment* registered = environment.get();
    Add(FoldKey(settings.Code), std::move(environment));
    try {
      registered->Load();
    } catch (const TEnvironmentUnavailable& e) {
      if (aReport) {
        aReport(settings.Code, e.what());
      }
    }
  }
}

void TEnvironments::Save() {
  for (auto& entry : fEntries) {
    entry.Environment->Save();
  }
}

TEnvironment* TEnvironments::Find(std::string_view aKey) const {
  const auto found = fIndex.find(FoldKey(aKey));
  return found == fIndex.end() ? nullptr : found->second;
}

void TEnvironments::Add(const RawUTF8& aKey, std::unique_ptr<TEnvironment> aEnvironment) {
  if (fIndex.contains(aKey)) {
    throw TDuplicateKey(aKey);
  }
  fIndex.emplace(aKey, aEnvironment.get());
  fEntries.push_back({aKey, std::move(aEnvironment)});
}

} // namespace quillet::env
