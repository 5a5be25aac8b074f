#include "web/webserver.h"

#include "admin/admin_environment.h"
#include "admin/metrics_environment.h"
#include "app/app_environment.h"
#include "config/folders.h"
#include "config/webserver_configuration.h"
#include "env/generated_file_sweep.h"
#include "env/resource_environment.h"
#include "env/resource_temp.h"
#include "http/path_segment.h"
#include "http/request.h"
#include "http/response.h"
#include "http/server.h"
#include "http/user_agent.h"
#include "media/speech.h"
#include "metrics/metrics.h"
#include "nalo/project.h"
#include "platform/open_files.h"
#include "render/template.h"
#include "render/template_builder.h"
#include "setup/health_environment.h"
#include "setup/info_environment.h"
#include "setup/setup_environment.h"
#include "text/log_line.h"
#include "web/event_log.h"
#include "web/frame_policy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>

namespace quillet::web {

namespace {

std::vector<std::string_view> SplitSegments(std::string_view aText) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = aText.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(aText.substr(start));
      return segments;
    }
    segments.push_back(aText.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string RedParagraph(std::string_view aMessage) {
  return "<p><font color=\"red\">" + render::EscapeHTML(aMessage) + "</font></p>";
}

// The text with CR LF after every line; lines end at CR, LF or CR LF.
std::string WithCRLF(std::string_view aText) {
  std::string out;
  out.reserve(aText.size() + aText.size() / 16);
  std::size_t i = 0;
  while (i < aText.size()) {
    const auto end = aText.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      out.append(aText.substr(i));
      out += "\r\n";
      break;
    }
    out.append(aText.substr(i, end - i));
    out += "\r\n";
    i = end + ((aText[end] == '\r' && end + 1 < aText.size() && aText[end + 1] == '\n') ? 2 : 1);
  }
  return out;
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

// Counts a request when it is answered, whichever way the handler leaves: under the
// environment it reached, else under the requests that reached none.
class TRequestMeasure {
public:
  TRequestMeasure(metrics::TMetrics& aMetrics, env::TEnvironment* const& aEnvironment,
                  const http::TResponse& aResponse)
      : fMetrics(aMetrics), fEnvironment(aEnvironment), fResponse(aResponse) {}
  ~TRequestMeasure() {
    metrics::TEnvironmentMetrics* counters =
        fEnvironment != nullptr ? fEnvironment->Metrics : nullptr;
    (counters != nullptr ? *counters : fMetrics.Unrouted())
        .RecordRequest(fResponse.ResponseNo, std::chrono::steady_clock::now() - fStarted);
  }
  TRequestMeasure(const TRequestMeasure&) = delete;
  TRequestMeasure& operator=(const TRequestMeasure&) = delete;

private:
  metrics::TMetrics& fMetrics;
  env::TEnvironment* const& fEnvironment;
  const http::TResponse& fResponse;
  const std::chrono::steady_clock::time_point fStarted = std::chrono::steady_clock::now();
};

http::TAddressList AdminAddresses(const config::webserver::TCommon& aCommon) {
  try {
    return http::TAddressList::Parse(aCommon.AdminAddresses());
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("AdminAddresses: ") + e.what());
  }
}

// A file named in the configuration: a relative name lies in the data folder.
std::string DataFile(const std::string& aName) {
  if (aName.empty() || aName.front() == '/') {
    return aName;
  }
  return config::DataPath() + aName;
}

} // namespace

std::string CanonicalPath(std::string_view aPath) {
  if (aPath.empty() || aPath.back() == '/') {
    return std::string(aPath);
  }
  const auto lastSlash = aPath.rfind('/');
  const auto last = lastSlash == std::string_view::npos ? aPath : aPath.substr(lastSlash + 1);
  if (last.find('.') != std::string_view::npos) {
    return std::string(aPath);
  }
  return std::string(aPath) + "/";
}

TURI SplitURI(std::string_view aPath) {
  TURI uri;
  if (!aPath.empty() && aPath.front() == '/') {
    aPath.remove_prefix(1);
  }
  if (aPath.empty()) {
    return uri;
  }
  const auto segments = SplitSegments(aPath);
  uri.Env = std::string(segments.front());
  if (segments.size() >= 2) {
    uri.Document = std::string(segments.back());
    for (std::size_t i = 1; i + 1 < segments.size(); ++i) {
      uri.Path.emplace_back(segments[i]);
    }
  }
  return uri;
}

void RewriteButtonParams(http::TParams& aParams) {
  for (http::TParam& param : aParams.Items()) {
    if (param.Flag || !param.Value.empty() || param.Name.size() < 4) {
      continue;
    }
    const auto open = param.Name.find('[');
    if (open == std::string::npos) {
      continue;
    }
    const auto close = param.Name.find(']', open + 1);
    if (close == std::string::npos) {
      continue;
    }
    param.Value = param.Name.substr(open + 1, close - open - 1);
    param.Name.resize(open);
  }
}

std::string HTMLLogTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto time = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&time, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%02d%02d%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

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
    fHTTPSOnly = common.HTTPSOnly() && common.HTTPSPort() > 0;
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
          ServerCommandGet(aRequest, aResponse);
        },
        [this](http::TRequest& aRequest, http::TResponse& aResponse) {
          return QuickCommandGet(aRequest, aResponse);
        });

    fTempPath = config::TempPath();
    config::CreateTempPath();
    fEventLog->TempPathUsed(fTempPath);
    fGeneratedFileSweep = std::make_unique<env::TGeneratedFileSweep>(
        fTempPath, std::chrono::minutes(common.GeneratedFileLifetime()));
    fServername = common.Servername();
    fEnvironmentListing = common.EnvironmentListing();

    BuildEnvironments(aFactory);
    try {
      CheckSpeech(voice);
    } catch (const std::exception& e) {
      fEventLog->ConfigInitException(configFile, e.what());
      throw;
    }
  } catch (...) {
    // Release what was built, in the order of destruction, without saving half-built state.
    fServer.reset();
    fGeneratedFileSweep.reset();
    fEnvironments.reset();
    fMetrics.reset();
    fConfiguration.reset();
    fEventLog.reset();
    throw;
  }
}

void TWebserver::BuildEnvironments(const env::TEnvironments::TFactory& aFactory) {
  fEnvironments = std::make_unique<env::TEnvironments>();
  fEnvironments->SetBaseURL(BaseURL());
  fEnvironments->Load(
      aFactory ? aFactory
               : app::TAppEnvironment::Factory(app::TAppCommonSettings::From(*fConfiguration)),
      [this](const env::RawUTF8& aCode, const std::string& aReason) {
        fEventLog->EnvironmentUnavailable(aCode, aReason);
      });
  auto resources = std::make_unique<env::TResourceEnvironment>();
  fResources = resources.get();
  fEnvironments->Add("r", std::move(resources));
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
  }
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
  try {
    fEnvironments->Save();
  } catch (const std::exception& e) {
    std::cerr << "Saving the sessions failed: " << text::LogLineText(e.what()) << std::endl;
  }
  fGeneratedFileSweep.reset();
  fEnvironments.reset();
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
  if (fHTTPSOnly) {
    const auto port = fServer->Options().HTTPSPort;
    return "https://" + fServername + (port == 443 ? "" : ":" + std::to_string(port)) + "/";
  }
  const auto port = fServer->Options().Port;
  return "http://" + fServername + (port == 80 ? "" : ":" + std::to_string(port)) + "/";
}

void TWebserver::ServerCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  Answer(aRequestInfo, aResponseInfo);
  ForbidFramingByOtherSites(aResponseInfo);
}

void TWebserver::Answer(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  env::TEnvironment* environment = nullptr;
  const TRequestMeasure measure(*fMetrics, environment, aResponseInfo);
  try {
    const std::string& path = aRequestInfo.URI;
    if (fHTTPSOnly && !aRequestInfo.Secure) {
      // Plain HTTP only points the way: the same path and query on HTTPS.
      aResponseInfo.Redirect(BaseURL() +
                             (path.empty() || path.front() != '/' ? path : path.substr(1)) +
                             (aRequestInfo.Query.empty() ? "" : "?" + aRequestInfo.Query));
      return;
    }
    const std::string canonical = CanonicalPath(path);
    if (canonical != path) {
      // The query goes along: a link or bookmark without the trailing "/" still means its
      // parameters.
      aResponseInfo.Redirect(BaseURL() +
                             (canonical.front() == '/' ? canonical.substr(1) : canonical) +
                             (aRequestInfo.Query.empty() ? "" : "?" + aRequestInfo.Query));
      return;
    }

    TURI uri = SplitURI(path);

    TUserAgent userAgent = ClassifyUserAgent(aRequestInfo.UserAgent());
    if (userAgent.Device.Typ == TDeviceType::dtNone) {
      userAgent.Device.Typ = TDeviceType::dtDesktop;
    }
    if (userAgent.OS.Typ == TOSType::osNone) {
      userAgent.OS.Typ = TOSType::osWindows;
    }

    RewriteButtonParams(aRequestInfo.Params);

    if (uri.Env == "favicon.ico") {
      aResponseInfo.Redirect("/r/favicon.ico");
      return;
    }

    environment = FindEnvironment(uri.Env);
    if (environment == nullptr) {
      DefaultPage(aResponseInfo);
      return;
    }

    env::TEnvironmentRequest request;
    request.Environment = environment;
    request.Environments = fEnvironments.get();
    request.Path = std::move(uri.Path);
    request.Document = std::move(uri.Document);
    request.Cookies = &aRequestInfo.Cookies;
    request.Params = &aRequestInfo.Params;
    request.UserAgent = userAgent;
    request.IdInfo = &aRequestInfo;
    request.FailureLog = &fFailureLog;
    environment->ExecuteRequest(std::move(request), aResponseInfo);
  } catch (const std::exception& e) {
    LogFailure(environment != nullptr ? environment->Code : std::string(), aRequestInfo.URI,
               e.what());
    aResponseInfo.ContentText = RedParagraph(env::TerminalText(e));
  }

  if (environment != nullptr && environment->LogHTMLToFile && !aResponseInfo.ContentText.empty()) {
    try {
      LogHTML(aResponseInfo.ContentText);
    } catch (const std::exception& e) {
      // The terminal still gets its page; the administrator learns from the system log.
      LogFailure(environment->Code, aRequestInfo.URI, e.what());
    }
  }
}

bool TWebserver::QuickCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  const auto started = std::chrono::steady_clock::now();
  const std::string& path = aRequestInfo.URI;
  // A path that is redirected, or one that names another environment, goes the ordinary way;
  // what ServerCommandGet does besides routing (classification, button rewrite) does not touch
  // a resource file's answer.
  if (fResources == nullptr || (fHTTPSOnly && !aRequestInfo.Secure) ||
      CanonicalPath(path) != path) {
    return false;
  }
  const TURI uri = SplitURI(path);
  if (FindEnvironment(uri.Env) != fResources ||
      !fResources->ServeFromMemory(uri.Document, aRequestInfo, aResponseInfo)) {
    return false;
  }
  ForbidFramingByOtherSites(aResponseInfo);
  if (fResources->Metrics != nullptr) {
    fResources->Metrics->RecordRequest(aResponseInfo.ResponseNo,
                                       std::chrono::steady_clock::now() - started);
  }
  return true;
}

env::TEnvironment* TWebserver::FindEnvironment(const std::string& aEnv) const {
  // Browsers send a code with letters beyond ASCII percent-encoded ("Lager-S%C3%BCd"); the segment
  // as sent is the fallback, so a code that itself holds a "%" is still found.
  const std::string decoded = http::DecodePathSegment(aEnv);
  env::TEnvironment* environment = fEnvironments->Find(decoded);
  if (environment == nullptr && decoded != aEnv) {
    environment = fEnvironments->Find(aEnv);
  }
  return environment;
}

void TWebserver::DefaultPage(http::TResponse& aResponseInfo) const {
  const std::string& name = nalo::Project().Product().Name();
  render::TTemplateBuilder builder;
  builder.Title = name;
  builder.Text("This is the default page for the " + name + ".");
  builder.Text("You are viewing this page because the URL that you entered in the browser address "
               "bar is in a format that is no longer valid.");
  if (fEnvironmentListing) {
    builder.Text("You must include the environment name for the " + name + " site in the URL:");
    for (const auto& entry : fEnvironments->Entries()) {
      if (!entry.Environment->IsInternal()) {
        const std::string uri = render::EscapeHTML(entry.Environment->URI);
        builder.Text("<a href=\"" + uri + "\">" + uri + "</a>", {}, false);
      }
    }
  } else {
    builder.Text("You must include the environment name for the " + name +
                 " site in the URL, as shown in the following example:");
    builder.Text(BaseURL() + "<instance>/");
    builder.Text("Contact your system administrator to get the environment name, and then enter "
                 "the correct URL in the browser address bar.");
  }
  aResponseInfo.ContentText = builder.Render();
}

void TWebserver::LogHTML(const std::string& aContent) const {
  // Two pages logged within one millisecond get distinct names: the second one a counter suffix.
  const std::string stamp = HTMLLogTimestamp();
  const std::string content = WithCRLF(aContent);
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        fTempPath + stamp + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".html";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      throw std::runtime_error("Cannot write the HTML log file \"" + name +
                               "\": " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < content.size()) {
      const auto n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("Cannot write the HTML log file \"" + name +
                                 "\": " + std::strerror(error));
      }
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return;
  }
}

} // namespace quillet::web
