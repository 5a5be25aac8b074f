#pragma once

#include "env/environment.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::config::webserver {
class TConfiguration;
} // namespace quillet::config::webserver

namespace quillet::env {

// Raised when a key is registered twice; Key() names it.
class TDuplicateKey : public std::runtime_error {
public:
  explicit TDuplicateKey(RawUTF8 aKey)
      : std::runtime_error("Duplicates not allowed"), fKey(std::move(aKey)) {}

  const RawUTF8& Key() const { return fKey; }

private:
  RawUTF8 fKey;
};

// The registry key of a path segment or code: ASCII letters in lower case, Latin-1 letters with a
// diacritic as their plain lower-case letter (À..Å, à..å -> a; Ç, ç -> c; È..Ë, è..ë -> e;
// Ì..Ï, ì..ï -> i; Ð, ð -> d; Ñ, ñ -> n; Ò..Ö, Ø, ò..ö, ø -> o; Ù..Ü, ù..ü -> u; Ý, ý, ÿ -> y).
// Everything else (digits, punctuation, Æ, ß, Þ, characters beyond U+00FF, invalid bytes) stays.
RawUTF8 FoldKey(std::string_view aKey);

// Reads section "Environment<aIndex>" with the defaults of every key.
TConfiguredEnvironmentSettings
ReadEnvironmentSettings(const config::webserver::TConfiguration& aConfiguration, int aIndex);

// The registry: path segment (folded) to environment, in the order of registration. It owns its
// environments. It is filled before the listener opens and only read while requests run.
class TEnvironments {
public:
  // Creates the environment of a complete configured section.
  using TFactory =
      std::function<std::unique_ptr<TEnvironment>(const TConfiguredEnvironmentSettings&)>;

  struct TEntry {
    RawUTF8 Key;
    std::unique_ptr<TEnvironment> Environment;
  };

  TEnvironments() = default;
  ~TEnvironments();
  TEnvironments(const TEnvironments&) = delete;
  TEnvironments& operator=(const TEnvironments&) = delete;

  // "http://" + server name + (":" + port unless 80) + "/", set by the web server.
  const RawUTF8& BaseURL() const { return fBaseURL; }
  void SetBaseURL(RawUTF8 aBaseURL) { fBaseURL = std::move(aBaseURL); }

  // Receives the code and the reason of an environment whose Load raised
  // TEnvironmentUnavailable; the environment stays registered (it answers that it is out of
  // service) and loading goes on with the next one.
  using TUnavailableReport = std::function<void(const RawUTF8& aCode, const std::string& aReason)>;

  // Opens the configuration and registers one environment per complete section 1 ..
  // EnvironmentCount (missing sections skipped, incomplete ones discarded), under its folded
  // Code, and calls its Load. Throws TDuplicateKey when two codes fold to the same key.
  void Load(const TFactory& aFactory, const TUnavailableReport& aReport = {});
  void Load(const config::webserver::TConfiguration& aConfiguration, const TFactory& aFactory,
            const TUnavailableReport& aReport = {});

  // Calls Save of every environment in registration order.
  void Save();

  // The environment registered under the folded aKey, or nullptr.
  TEnvironment* Find(std::string_view aKey) const;

  // Registers an environment under aKey as given; throws TDuplicateKey when it is taken.
  void Add(const RawUTF8& aKey, std::unique_ptr<TEnvironment> aEnvironment);

  // Every entry in registration order.
  const std::vector<TEntry>& Entries() const { return fEntries; }

private:
  RawUTF8 fBaseURL;
  std::vector<TEntry> fEntries;
  std::unordered_map<RawUTF8, TEnvironment*> fIndex;
};

} // namespace quillet::env
