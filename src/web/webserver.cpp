#include "web/webserver.h"

#include "admin/admin_environment.h"
#include "admin/metrics_environment.h"
#include "app/app_environment.h"
#include "config/folders.h"
#include "config/webserver_configuration.h"
#include "env/generated_file_sweep.h"
#include "env/generated_files.h"
#include "env/local_folder_store.h"
#include "env/redis_generated_file_store.h"
#include "env/resource_environment.h"
#include "env/resource_temp.h"
#include "http/request.h"
#include "http/response.h"
#include "http/server.h"
#include "media/speech.h"
#include "metrics/metrics.h"
#include "nalo/project.h"
#include "platform/open_files.h"
#include "setup/health_environment.h"
#include "setup/info_environment.h"
#include "setup/setup_environment.h"
#include "web/event_log.h"
#include "web/listener_log.h"
#include "web/router.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quillet::web {

namespace {

// The generated files in the temporary folder; with the sessions in Redis (several servers)
// their bytes and the key of their names are shared there too.
std::unique_ptr<env::TGeneratedFiles> MakeGeneratedFiles(const config::webserver::TCommon& aCommon,
                                                         const std::filesystem::path& aTempPath,
                                                         env::IServerEvents& aEvents) {
  const std::chrono::minutes lifetime(aCommon.GeneratedFileLifetime());
  auto local = std::make_unique<env::TLocalFolderStore>(aTempPath, aEvents, config::CreateTempPath);
  const std::string shared = aCommon.SessionStore();
  if (shared.empty())
    return std::make_unique<env::TGeneratedFiles>(std::move(local), env::RunGeneratedFileKey(),
                                                  lifetime);
  auto client = std::make_unique<redis::TRedisClient>(redis::TRedisAddress::Parse(shared),
                                                      aCommon.RedisPassword());
  const env::TGeneratedFileKey key = env::SharedGeneratedFileKey(*client, aEvents);
  return std::make_unique<env::TGeneratedFiles>(
      std::make_unique<env::TRedisGeneratedFileStore>(std::move(local), std::move(client), lifetime,
                                                      aEvents),
      key, lifetime);
}

// Descriptors the process keeps for itself (the listener, the log, files being written,
// libraries), and those one connection may hold at once: the terminal's socket, and for its NAV
// call the socket to NAV and the pair of sockets libcurl keeps to wake its transfer up.
constexpr std::uint64_t kReservedDescriptors = 64;
constexpr std::uint64_t kDescriptorsPerConnection = 4;

// The connections the open-file limit can serve at once, at most aWanted and at least 1.
std::size_t ConnectionsWithinFileLimit(std::size_t aWanted, std::uint64_t aFileLimit) {
  // Compared before subtracting, as the unsigned difference would wrap round to a huge number for
  // a limit below the reserve.
  const std::uint64_t usable =
      aFileLimit > kReservedDescriptors ? aFileLimit - kReservedDescriptors : 0;
  // A limit of 1024 leaves 960 descriptors and allows 240 connections; a limit of 64 leaves none,
  // and the result is still 1.
  const std::uint64_t possible = std::max<std::uint64_t>(usable / kDescriptorsPerConnection, 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>(aWanted, possible));
}

http::TAddressList AdminAddresses(const config::webserver::TCommon& aCommon) {
  try {
    return http::TAddressList::Parse(aCommon.AdminAddresses());
  } catch (const std::invalid_argument& e) {
    // Puts the name of the setting before the parser's message, so the administrator knows which
    // entry to correct.
    throw std::runtime_error(std::string("AdminAddresses: ") + e.what());
  }
}

// "http://" + server name + (":" + port unless it is 80) + "/", or with aHTTPS "https://" and
// port 443 left out.
std::string BaseURLOf(const std::string& aServername, bool aHTTPS, std::uint16_t aPort) {
  const std::uint16_t standard = aHTTPS ? 443 : 80;
  return std::string(aHTTPS ? "https://" : "http://") + aServername +
         (aPort == standard ? "" : ":" + std::to_string(aPort)) + "/";
}

// A file named in the configuration: a relative name lies in the data folder.
std::string DataFile(const std::string& aName) {
  // An empty name stays empty; with the folder in front it would look like a configured file.
  if (aName.empty() || aName.front() == '/') {
    return aName;
  }
  return config::DataPath() + aName;
}

// The port of a setting: its low 16 bits. 0 would have the system pick a port that no generated
// URL names.
std::uint16_t ListeningPort(std::string_view aKey, int aValue) {
  const auto port = static_cast<std::uint16_t>(aValue & 0xFFFF);
  if (port == 0) {
    throw std::runtime_error(std::string(aKey) + "=" + std::to_string(aValue) +
                             " names no port: the listener takes the low 16 bits of the value, "
                             "which are 0 here");
  }
  return port;
}

// The host of every generated URL: an empty one, or a scheme, a port or a path in it (or a bare
// IPv6 address) would make each redirect and link lead nowhere.
std::string HostName(const std::string& aServername) {
  if (aServername.empty()) {
    throw std::runtime_error("Servername is empty: write the host name the terminals reach this "
                             "server by (without the key, this computer's name is taken)");
  }
  const bool bracketed = aServername.starts_with('[') && aServername.ends_with(']');
  const std::string_view refused = bracketed ? "/\\?#@ \t" : "/\\?#@ \t:[]";
  if (aServername.find_first_of(refused) != std::string::npos) {
    throw std::runtime_error("Servername \"" + aServername +
                             "\" is no host name: write the name or address alone (an IPv6 "
                             "address in brackets); the port comes from Port");
  }
  return aServername;
}

// A file HTTPS needs, named by the key aKey: without it there would be no HTTPS listener at all,
// while the generated URLs (with HTTPSOnly, every redirect) lead to its port.
std::string HTTPSFile(std::string_view aKey, const std::string& aName) {
  if (aName.empty()) {
    throw std::runtime_error("HTTPSPort is set, but " + std::string(aKey) +
                             " names no file: HTTPS needs CertificateFile and PrivateKeyFile "
                             "(HTTPSPort=0: no HTTPS)");
  }
  return DataFile(aName);
}

} // namespace

TWebserver::TWebserver(bool aLaunchedBySCM, const env::TEnvironments::TFactory& aFactory,
                       bool aConfigurationRequired) {
  bool reported = false;
  try {
    fEventLog = std::make_unique<TEventLog>(aLaunchedBySCM);
    fListenerLog = std::make_shared<TListenerLog>(*fEventLog);

    const std::string configFile = config::DataPath() + config::ConfigurationFileName();
    try {
      fConfiguration = std::make_unique<config::webserver::TConfiguration>(aConfigurationRequired);
    } catch (const std::exception& e) {
      fEventLog->ConfigInitException(configFile, e.what());
      reported = true;
      throw;
    }
    if (fConfiguration->Copied()) {
      fEventLog->ConfigCopied(configFile, fConfiguration->TemplateFileName());
    } else if (fConfiguration->Found()) {
      fEventLog->ConfigUsed(configFile);
    } else {
      fEventLog->ConfigMissing(configFile, fConfiguration->TemplateFileName(),
                               fConfiguration->CopyError());
    }
    fConfigFile = configFile;

    const auto& common = fConfiguration->Common();
    http::TServerOptions options;
    options.Port = ListeningPort("Port", common.Port());
    options.ServerSoftware = nalo::Project().Product().NameAndVersion();
    options.MaxHeaderBytes = static_cast<std::size_t>(common.MaxRequestHeaderBytes());
    options.MaxBodyBytes = static_cast<std::size_t>(common.MaxRequestBodyBytes());
    options.ReadTimeout = std::chrono::seconds(common.RequestReadTimeout());
    options.MaxConnectionsPerAddress = static_cast<std::size_t>(common.MaxConnectionsPerAddress());
    options.KeepAlive = common.KeepAlive();
    if (common.HTTPSPort() > 0) {
      options.HTTPSPort = ListeningPort("HTTPSPort", common.HTTPSPort());
      if (options.HTTPSPort == options.Port) {
        // Else the second listener fails as if another program held the port.
        throw std::runtime_error("HTTPSPort and Port are both " + std::to_string(options.Port) +
                                 ": HTTPS needs a port of its own");
      }
      options.CertificateFile = HTTPSFile("CertificateFile", common.CertificateFile());
      options.PrivateKeyFile = HTTPSFile("PrivateKeyFile", common.PrivateKeyFile());
    }
    const auto wantedConnections = static_cast<std::size_t>(common.MaxConnections());
    const std::uint64_t fileLimit = platform::OpenFileLimit();
    options.MaxConnections = ConnectionsWithinFileLimit(wantedConnections, fileLimit);
    if (options.MaxConnections < wantedConnections) {
      fEventLog->ConnectionsLimited(fileLimit, options.MaxConnections, wantedConnections);
    }
    const std::string voice = common.SpeechVoice();
    media::ConfigureSpeech(voice, static_cast<std::size_t>(common.SpeechCacheEntries()),
                           static_cast<std::size_t>(common.SpeechMaxCharacters()));
    fMetrics = std::make_unique<metrics::TMetrics>();
    fServer = std::make_unique<http::TServer>(
        options, [log = fListenerLog](std::string_view aLine) { log->Write(aLine); },
        [this](http::TRequest& aRequest, http::TResponse& aResponse) {
          fRouter->ServerCommandGet(aRequest, aResponse);
        },
        [this](http::TRequest& aRequest, http::TResponse& aResponse) {
          return fRouter->QuickCommandGet(aRequest, aResponse);
        });
    const bool httpsOnly = common.HTTPSOnly() && common.HTTPSPort() > 0;
    fBaseURL = BaseURLOf(HostName(common.Servername()), httpsOnly,
                         httpsOnly ? options.HTTPSPort : options.Port);

    fTempPath = config::TempPath();
    config::CreateTempPath();
    fEventLog->TempPathUsed(fTempPath);
    fGeneratedFiles = MakeGeneratedFiles(common, fTempPath, *fEventLog);
    fGeneratedFileSweep = std::make_unique<env::TGeneratedFileSweep>(*fGeneratedFiles);

    env::TResourceEnvironment* resources = BuildEnvironments(aFactory);
    fRouter = std::make_unique<TRouter>(
        TRouterSettings{fBaseURL, httpsOnly, common.EnvironmentListing(), fTempPath},
        *fEnvironments, resources, *fMetrics,
        [log = fEventLog.get()](std::string_view aCode, std::string_view aPath,
                                std::string_view aDetail) {
          log->RequestFailed(aCode, aPath, aDetail);
        });
    try {
      CheckSpeech(voice);
    } catch (const std::exception& e) {
      fEventLog->ConfigInitException(configFile, e.what());
      reported = true;
      throw;
    }
  } catch (const std::exception& e) {
    // Every failed start reaches the system log once: the service has no console to show it.
    if (fEventLog && !reported) {
      fEventLog->WebserverStartException(e.what());
    }
    Release();
    throw;
  } catch (...) {
    Release();
    throw;
  }
}

// Releases what was built, in the order of destruction, without saving half-built state.
void TWebserver::Release() {
  fServer.reset();
  fRouter.reset();
  fGeneratedFileSweep.reset();
  fEnvironments.reset();
  fGeneratedFiles.reset();
  fMetrics.reset();
  fConfiguration.reset();
  if (fListenerLog) {
    fListenerLog->Detach();
  }
  fEventLog.reset();
}

env::TResourceEnvironment*
TWebserver::BuildEnvironments(const env::TEnvironments::TFactory& aFactory) {
  try {
    return RegisterEnvironments(aFactory);
  } catch (const env::TDuplicateKey& e) {
    // The registry's message alone does not tell the administrator which code to change.
    const env::TEnvironment* first = fEnvironments->Find(e.Key());
    const std::string code = first != nullptr && !first->Code.empty() ? first->Code : e.Key();
    throw std::runtime_error(std::string(e.what()) + ": the environment code \"" + code +
                             "\" is given twice or is the name of a built-in page (r, t, setup, "
                             "info, metrics, admin, health); codes ignore letter case and accents");
  }
}

env::TResourceEnvironment*
TWebserver::RegisterEnvironments(const env::TEnvironments::TFactory& aFactory) {
  fEnvironments = std::make_unique<env::TEnvironments>();
  fEnvironments->SetBaseURL(BaseURL());
  fEnvironments->Load(
      aFactory ? aFactory
               : app::TAppEnvironment::Factory(
                     app::TAppCommonSettings::From(*fConfiguration, *fEventLog), *fEventLog),
      [this](const env::RawUTF8& aCode, const std::string& aReason) {
        fEventLog->EnvironmentUnavailable(aCode, aReason);
      });
  // A code is the first path segment of its URLs: a character that ends that segment (a browser
  // reads a backslash as "/"), or a segment browsers remove ("." and ".."), would leave the
  // environment unreachable under its URL.
  for (const auto& entry : fEnvironments->Entries()) {
    const std::string& code = entry.Environment->Code;
    if (code == "." || code == "..") {
      throw std::runtime_error("The environment code \"" + code +
                               "\" is a path segment that browsers remove from a URL: no "
                               "terminal could reach the environment");
    }
    if (const auto at = code.find_first_of("/\\?#"); at != std::string::npos) {
      throw std::runtime_error("The environment code \"" + code + "\" holds \"" + code[at] +
                               "\", which ends the first path segment of a URL: no terminal "
                               "could reach the environment");
    }
  }
  auto ownedResources = std::make_unique<env::TResourceEnvironment>();
  env::TResourceEnvironment* resources = ownedResources.get();
  fEnvironments->Add("r", std::move(ownedResources));
  fEnvironments->Add("t", std::make_unique<env::TResourceTemp>());
  fEnvironments->Add("setup", std::make_unique<setup::TSetupEnvironment>());
  fEnvironments->Add("info", std::make_unique<setup::TInfoEnvironment>());
  const http::TAddressList adminAddresses = AdminAddresses(fConfiguration->Common());
  fEnvironments->Add("metrics",
                     std::make_unique<admin::TMetricsEnvironment>(
                         adminAddresses, *fMetrics, [this] { return fServer->OpenConnections(); },
                         [this] { return fServer->HandshakeFailures(); }));
  fEnvironments->Add("admin", std::make_unique<admin::TAdminEnvironment>(adminAddresses));
  const config::webserver::TCommon& common = fConfiguration->Common();
  fEnvironments->Add("health", std::make_unique<setup::THealthEnvironment>(
                                   [this] { return fServer && fServer->Active(); }, fTempPath,
                                   setup::TFreeSpaceMinimum{common.HealthMinFreeTempBytes(),
                                                            common.HealthMinFreeTempPercent()}));
  for (const auto& entry : fEnvironments->Entries()) {
    const auto& name = entry.Environment->Code.empty() ? entry.Key : entry.Environment->Code;
    entry.Environment->URI = BaseURL() + name + "/";
    entry.Environment->Metrics = &fMetrics->AddEnvironment(name);
    entry.Environment->GeneratedFiles = fGeneratedFiles.get();
  }
  return resources;
}

// The voice is checked at most once, and only if a configured environment speaks. A server without
// speech therefore starts even if the voice is not available.
void TWebserver::CheckSpeech(const std::string& aVoice) const {
  for (const auto& entry : fEnvironments->Entries()) {
    if (!entry.Environment->IsInternal() && entry.Environment->AudioOnSpeech) {
      media::CheckSpeechVoice(aVoice);
      return;
    }
  }
}

bool TWebserver::ConfigurationFound() const {
  return fConfiguration->Found();
}

TWebserver::~TWebserver() {
  // Requests still running read this object (BaseURL, the registry): Stop() waits for them,
  // whereas reset() would clear fServer before the listener's destructor waits. A released
  // listener runs no request of this object any more.
  if (fServer) {
    fServer->Stop();
    fServer.reset();
  }
  fRouter.reset();
  try {
    fEnvironments->Save();
  } catch (const std::exception& e) {
    fEventLog->SessionsNotSaved(e.what());
  }
  fGeneratedFileSweep.reset();
  fEnvironments.reset();
  fGeneratedFiles.reset();
  fConfiguration.reset();
  fListenerLog->Detach();
  fEventLog.reset();
}

void TWebserver::Start() {
  try {
    fServer->Start();
  } catch (const std::exception& e) {
    fEventLog->WebserverStartException(e.what());
    throw;
  }
  // Reached only when the listener has started, so the addresses are not announced after a
  // failure.
  ReportListening();
}

// Leaves fServer null. After this call the object is only fit to be destroyed: Start and BaseURL
// need the listener, while the destructor allows for its absence.
std::unique_ptr<http::TServer> TWebserver::ReleaseListener() {
  fServer->Pause();
  return std::move(fServer);
}

// Continues with the listener another server object has released. An empty result means full
// success; a text means the server runs but kept its old certificate. A failure of the takeover
// itself is logged and thrown.
std::string TWebserver::TakeOver(std::unique_ptr<http::TServer> aRunning) {
  std::string problem;
  try {
    problem = fServer->TakeOver(*aRunning);
  } catch (const std::exception& e) {
    fEventLog->WebserverStartException(e.what());
    throw;
  }
  // The old listener object has handed over by now and is released before the addresses are
  // reported.
  aRunning.reset();
  ReportListening();
  if (problem.empty()) {
    return {};
  }
  fEventLog->CertificateKept(problem);
  return "The certificate cannot be renewed, the listener keeps the certificate it has: " + problem;
}

void TWebserver::ReportListening() const {
  std::vector<std::string> uris;
  for (const auto& entry : fEnvironments->Entries()) {
    if (!entry.Environment->IsInternal()) {
      uris.push_back(entry.Environment->URI);
    }
  }
  fEventLog->WebserverListingen(uris, BaseURL(), fConfigFile);
}

std::string TWebserver::BaseURL() const {
  return fBaseURL;
}

void TWebserver::ServerCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  fRouter->ServerCommandGet(aRequestInfo, aResponseInfo);
}

} // namespace quillet::web
