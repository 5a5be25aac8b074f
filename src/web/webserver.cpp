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
#include "text/log_line.h"
#include "web/event_log.h"
#include "web/router.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>

namespace quillet::web {

namespace {

// The generated files in the temporary folder; with the sessions in Redis (several servers)
// their bytes and the key of their names are shared there too.
std::unique_ptr<env::TGeneratedFiles> MakeGeneratedFiles(const config::webserver::TCommon& aCommon,
                                                         const std::filesystem::path& aTempPath) {
  const std::chrono::minutes lifetime(aCommon.GeneratedFileLifetime());
  auto local = std::make_unique<env::TLocalFolderStore>(aTempPath, config::CreateTempPath);
  const std::string shared = aCommon.SessionStore();
  if (shared.empty())
    return std::make_unique<env::TGeneratedFiles>(std::move(local), env::RunGeneratedFileKey(),
                                                  lifetime);
  auto client = std::make_unique<redis::TRedisClient>(redis::TRedisAddress::Parse(shared),
                                                      aCommon.RedisPassword());
  const env::TGeneratedFileKey key = env::SharedGeneratedFileKey(*client);
  return std::make_unique<env::TGeneratedFiles>(std::make_unique<env::TRedisGeneratedFileStore>(
                                                    std::move(local), std::move(client), lifetime),
                                                key, lifetime);
}

// A limit of the listener; a configured value below 1 would refuse every request, so the
// listener's own default stays.
template <typename T> T PositiveOr(int aValue, T aDefault) {
  return aValue < 1 ? aDefault : static_cast<T>(aValue);
}

// Descriptors the process keeps for itself (the listener, the log, files being written,
// libraries), and those one connection may hold at once: the terminal's socket, and for its NAV
// call the socket to NAV and the pair of sockets libcurl keeps to wake its transfer up.
constexpr std::uint64_t kReservedDescriptors = 64;
constexpr std::uint64_t kDescriptorsPerConnection = 4;

// The connections the open-file limit can serve at once, at most aWanted and at least 1.
std::size_t ConnectionsWithinFileLimit(std::size_t aWanted, std::uint64_t aFileLimit) {
  const std::uint64_t usable =
      aFileLimit > kReservedDescriptors ? aFileLimit - kReservedDescriptors : 0;
  const std::uint64_t possible = std::max<std::uint64_t>(usable / kDescriptorsPerConnection, 1);
  return static_cast<std::size_t>(std::min<std::uint64_t>(aWanted, possible));
}

http::TAddressList AdminAddresses(const config::webserver::TCommon& aCommon) {
  try {
    return http::TAddressList::Parse(aCommon.AdminAddresses());
  } catch (const std::invalid_argument& e) {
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
  if (aName.empty() || aName.front() == '/') {
    return aName;
  }
  return config::DataPath() + aName;
}

} // namespace

TWebserver::TWebserver(bool aLaunchedBySCM, const env::TEnvironments::TFactory& aFactory,
                       bool aConfigurationRequired) {
  try {
    fEventLog = std::make_unique<host::TEventLog>(aLaunchedBySCM);
    fFailureLog = [this](std::string_view aCode, std::string_view aPath, std::string_view aDetail) {
      LogFailure(aCode, aPath, aDetail);
    };

    const std::string configFile = config::DataPath() + config::ConfigurationFileName();
    try {
      fConfiguration = std::make_unique<config::webserver::TConfiguration>(aConfigurationRequired);
    } catch (const std::exception& e) {
      fEventLog->ConfigInitException(configFile, e.what());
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
    options.Port = static_cast<std::uint16_t>(common.Port() & 0xFFFF);
    options.ServerSoftware = nalo::Project().Product().NameAndVersion();
    options.MaxHeaderBytes = PositiveOr(common.MaxRequestHeaderBytes(), options.MaxHeaderBytes);
    options.MaxBodyBytes = PositiveOr(common.MaxRequestBodyBytes(), options.MaxBodyBytes);
    options.ReadTimeout =
        std::chrono::seconds(PositiveOr(common.RequestReadTimeout(), options.ReadTimeout.count()));
    options.MaxConnectionsPerAddress =
        PositiveOr(common.MaxConnectionsPerAddress(), options.MaxConnectionsPerAddress);
    options.KeepAlive = common.KeepAlive();
    if (common.HTTPSPort() > 0) {
      options.HTTPSPort = static_cast<std::uint16_t>(common.HTTPSPort() & 0xFFFF);
      options.CertificateFile = DataFile(common.CertificateFile());
      options.PrivateKeyFile = DataFile(common.PrivateKeyFile());
    }
    const std::size_t wantedConnections =
        PositiveOr(common.MaxConnections(), options.MaxConnections);
    const std::uint64_t fileLimit = platform::OpenFileLimit();
    options.MaxConnections = ConnectionsWithinFileLimit(wantedConnections, fileLimit);
    if (options.MaxConnections < wantedConnections) {
      fEventLog->ConnectionsLimited(fileLimit, options.MaxConnections, wantedConnections);
    }
    const int speechCacheEntries = common.SpeechCacheEntries();
    const std::string voice = common.SpeechVoice().empty() ? std::string(media::kDefaultSpeechVoice)
                                                           : common.SpeechVoice();
    media::ConfigureSpeech(
        voice,
        speechCacheEntries < 0 ? media::kDefaultSpeechCacheEntries
                               : static_cast<std::size_t>(speechCacheEntries),
        PositiveOr(common.SpeechMaxCharacters(), media::kDefaultSpeechMaxCharacters));
    fMetrics = std::make_unique<metrics::TMetrics>();
    fServer = std::make_unique<http::TServer>(
        options,
        [this](http::TRequest& aRequest, http::TResponse& aResponse) {
          fRouter->ServerCommandGet(aRequest, aResponse);
        },
        [this](http::TRequest& aRequest, http::TResponse& aResponse) {
          return fRouter->QuickCommandGet(aRequest, aResponse);
        });
    const bool httpsOnly = common.HTTPSOnly() && common.HTTPSPort() > 0;
    fBaseURL =
        BaseURLOf(common.Servername(), httpsOnly, httpsOnly ? options.HTTPSPort : options.Port);

    fTempPath = config::TempPath();
    config::CreateTempPath();
    fEventLog->TempPathUsed(fTempPath);
    fGeneratedFiles = MakeGeneratedFiles(common, fTempPath);
    fGeneratedFileSweep = std::make_unique<env::TGeneratedFileSweep>(*fGeneratedFiles);

    env::TResourceEnvironment* resources = BuildEnvironments(aFactory);
    fRouter = std::make_unique<TRouter>(
        TRouterSettings{fBaseURL, httpsOnly, common.EnvironmentListing(), fTempPath},
        *fEnvironments, resources, *fMetrics, fFailureLog);
    try {
      CheckSpeech(voice);
    } catch (const std::exception& e) {
      fEventLog->ConfigInitException(configFile, e.what());
      throw;
    }
  } catch (...) {
    // Release what was built, in the order of destruction, without saving half-built state.
    fServer.reset();
    fRouter.reset();
    fGeneratedFileSweep.reset();
    fEnvironments.reset();
    fGeneratedFiles.reset();
    fMetrics.reset();
    fConfiguration.reset();
    fEventLog.reset();
    throw;
  }
}

env::TResourceEnvironment*
TWebserver::BuildEnvironments(const env::TEnvironments::TFactory& aFactory) {
  fEnvironments = std::make_unique<env::TEnvironments>();
  fEnvironments->SetBaseURL(BaseURL());
  fEnvironments->Load(
      aFactory ? aFactory
               : app::TAppEnvironment::Factory(app::TAppCommonSettings::From(*fConfiguration)),
      [this](const env::RawUTF8& aCode, const std::string& aReason) {
        fEventLog->EnvironmentUnavailable(aCode, aReason);
      });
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

void TWebserver::CheckSpeech(const std::string& aVoice) const {
  for (const auto& entry : fEnvironments->Entries()) {
    if (!entry.Environment->IsInternal() && entry.Environment->AudioOnSpeech) {
      media::CheckSpeechVoice(aVoice);
      return;
    }
  }
}

void TWebserver::LogFailure(std::string_view aCode, std::string_view aPath,
                            std::string_view aDetail) const {
  fEventLog->RequestFailed(aCode, aPath, aDetail);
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
    std::cerr << "Saving the sessions failed: " << text::LogLineText(e.what()) << std::endl;
  }
  fGeneratedFileSweep.reset();
  fEnvironments.reset();
  fGeneratedFiles.reset();
  fConfiguration.reset();
  fEventLog.reset();
}

void TWebserver::Start() {
  try {
    fServer->Start();
  } catch (const std::exception& e) {
    fEventLog->WebserverStartException(e.what());
    throw;
  }
  ReportListening();
}

std::unique_ptr<http::TServer> TWebserver::ReleaseListener() {
  fServer->Pause();
  return std::move(fServer);
}

std::string TWebserver::TakeOver(std::unique_ptr<http::TServer> aRunning) {
  std::string problem;
  try {
    problem = fServer->TakeOver(*aRunning);
  } catch (const std::exception& e) {
    fEventLog->WebserverStartException(e.what());
    throw;
  }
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
