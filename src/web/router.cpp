/*
 * Takes each request from its URL to the environment that answers it, or to a redirect or the
 * default page. Answer does the routing in a fixed order, with HTTPS and canonical redirects
 * first, and turns exceptions into a logged failure and a red paragraph. ServerCommandGet adds the
 * framing headers afterwards, whichever way Answer returned. QuickCommandGet is a shortcut for
 * resource files in memory; it declines whatever Answer would redirect or route elsewhere, and
 * keeps its own count because it bypasses Answer.
 */
#include "web/router.h"

#include "env/resource_environment.h"
#include "http/path_segment.h"
#include "http/request.h"
#include "http/response.h"
#include "http/user_agent.h"
#include "metrics/metrics.h"
#include "nalo/project.h"
#include "render/template.h"
#include "render/template_builder.h"
#include "web/frame_policy.h"
#include "web/html_log.h"
#include "web/request_path.h"

#include <chrono>
#include <exception>

namespace quillet::web {

namespace {

// The message is escaped, so markup characters in an error text are shown and not interpreted.
std::string RedParagraph(std::string_view aMessage) {
  return "<p><font color=\"red\">" + render::EscapeHTML(aMessage) + "</font></p>";
}

// Counts a request when it is answered, whichever way the handler leaves: under the
// environment it reached, else under the requests that reached none.
class TRequestMeasure {
public:
  TRequestMeasure(metrics::TMetrics& aMetrics, env::TEnvironment* const& aEnvironment,
                  const http::TResponse& aResponse)
      : fMetrics(aMetrics), fEnvironment(aEnvironment), fResponse(aResponse) {}
  // The status is read only here, so it is the one the handler finally left in the response. A
  // null environment, or one without counters, counts as unrouted.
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
  // A reference to the caller's pointer, not a copy: the pointer is still null when the measure
  // starts and is set once routing has found the environment.
  env::TEnvironment* const& fEnvironment;
  const http::TResponse& fResponse;
  const std::chrono::steady_clock::time_point fStarted = std::chrono::steady_clock::now();
};

} // namespace

// "Action[OK]" with an empty value becomes the name "Action" with the value "OK". Brackets are
// matched from the first "[" to the next "]", and whatever follows that "]" is dropped.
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
    // The value must be taken before the name is cut, since it is read from the part that resize
    // removes.
    param.Value = param.Name.substr(open + 1, close - open - 1);
    param.Name.resize(open);
  }
}

// The environments, resources and metrics are held by reference or pointer and must outlive the
// router; the settings and the failure log are its own.
TRouter::TRouter(TRouterSettings aSettings, env::TEnvironments& aEnvironments,
                 env::TResourceEnvironment* aResources, metrics::TMetrics& aMetrics,
                 env::TFailureLog aFailureLog)
    : fSettings(std::move(aSettings)), fEnvironments(aEnvironments), fResources(aResources),
      fMetrics(aMetrics), fFailureLog(std::move(aFailureLog)) {}

void TRouter::ServerCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  Answer(aRequestInfo, aResponseInfo);
  ForbidFramingByOtherSites(aResponseInfo);
}

void TRouter::Answer(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  // Declared before the measure, so it still exists when the measure's destructor reads it.
  env::TEnvironment* environment = nullptr;
  const TRequestMeasure measure(fMetrics, environment, aResponseInfo);
  try {
    const std::string& path = aRequestInfo.URI;
    if (fSettings.HTTPSOnly && !aRequestInfo.Secure) {
      // Plain HTTP only points the way: the same path and query on HTTPS.
      aResponseInfo.Redirect(fSettings.BaseURL +
                             (path.empty() || path.front() != '/' ? path : path.substr(1)) +
                             (aRequestInfo.Query.empty() ? "" : "?" + aRequestInfo.Query));
      return;
    }
    // The unchanged path comes back equal, so a redirected request does not match here again:
    // "/x/list" leads to "/x/list/", which passes.
    const std::string canonical = CanonicalPath(path);
    if (canonical != path) {
      // The query goes along: a link or bookmark without the trailing "/" still means its
      // parameters.
      aResponseInfo.Redirect(fSettings.BaseURL +
                             (canonical.front() == '/' ? canonical.substr(1) : canonical) +
                             (aRequestInfo.Query.empty() ? "" : "?" + aRequestInfo.Query));
      return;
    }

    TURI uri = SplitURI(path);

    http::TUserAgent userAgent = http::ClassifyUserAgent(aRequestInfo.UserAgent());
    // An unrecognised device or system is treated as a Windows desktop, so environments get a
    // definite type for both.
    if (userAgent.Device.Typ == http::TDeviceType::dtNone) {
      userAgent.Device.Typ = http::TDeviceType::dtDesktop;
    }
    if (userAgent.OS.Typ == http::TOSType::osNone) {
      userAgent.OS.Typ = http::TOSType::osWindows;
    }

    // Must come before the environment runs, because the request it receives points at these same
    // parameters.
    RewriteButtonParams(aRequestInfo.Params);

    // The dot keeps "/favicon.ico" canonical, so it arrives here as an environment name and would
    // otherwise end at the default page.
    if (uri.Env == "favicon.ico") {
      aResponseInfo.Redirect("/r/favicon.ico");
      return;
    }

    // From here on, failures and the request count are booked under this environment, if one was
    // found.
    environment = FindEnvironment(uri.Env);
    if (environment == nullptr) {
      DefaultPage(aResponseInfo);
      return;
    }

    env::TEnvironmentRequest request;
    request.Environment = environment;
    request.Environments = &fEnvironments;
    request.Path = std::move(uri.Path);
    request.Document = std::move(uri.Document);
    // Cookies, parameters, request and failure log are passed as pointers into objects that live
    // at least until this call returns.
    request.Cookies = &aRequestInfo.Cookies;
    request.Params = &aRequestInfo.Params;
    request.UserAgent = userAgent;
    request.IdInfo = &aRequestInfo;
    request.FailureLog = &fFailureLog;
    environment->ExecuteRequest(std::move(request), aResponseInfo);
  } catch (const std::exception& e) {
    // The log gets the full message, while the terminal gets only what TerminalText makes of it.
    // The code is empty if the failure came before an environment was found.
    fFailureLog(environment != nullptr ? environment->Code : std::string(), aRequestInfo.URI,
                e.what());
    aResponseInfo.ContentText = RedParagraph(env::TerminalText(e));
  }

  // Placed after the catch, so an error paragraph is logged like any other page. Redirects and the
  // default page have returned earlier and are not logged.
  if (environment != nullptr && environment->LogHTMLToFile && !aResponseInfo.ContentText.empty()) {
    try {
      LogHTML(fSettings.TempPath, aResponseInfo.ContentText);
    } catch (const std::exception& e) {
      // The terminal still gets its page; the administrator learns from the system log.
      fFailureLog(environment->Code, aRequestInfo.URI, e.what());
    }
  }
}

// Returning false hands the request on to the ordinary path, which then does its own counting;
// only an answer given here is recorded here.
bool TRouter::QuickCommandGet(http::TRequest& aRequestInfo, http::TResponse& aResponseInfo) {
  const auto started = std::chrono::steady_clock::now();
  const std::string& path = aRequestInfo.URI;
  // A path that is redirected, or one that names another environment, goes the ordinary way;
  // what ServerCommandGet does besides routing (classification, button rewrite) does not touch
  // a resource file's answer.
  if (fResources == nullptr || (fSettings.HTTPSOnly && !aRequestInfo.Secure) ||
      CanonicalPath(path) != path) {
    return false;
  }
  const TURI uri = SplitURI(path);
  // A path such as "/r/logo.png" gets this far. The null check above matters here too: an unknown
  // environment is also null and would otherwise compare equal to a missing fResources.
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

env::TEnvironment* TRouter::FindEnvironment(const std::string& aEnv) const {
  // Browsers send a code with letters beyond ASCII percent-encoded ("Lager-S%C3%BCd"); the segment
  // as sent is the fallback, so a code that itself holds a "%" is still found.
  const std::string decoded = http::DecodePathSegment(aEnv);
  env::TEnvironment* environment = fEnvironments.Find(decoded);
  // When decoding changed nothing, a second search would only repeat the first, so it is skipped.
  if (environment == nullptr && decoded != aEnv) {
    environment = fEnvironments.Find(aEnv);
  }
  return environment;
}

// With the listing on, the page links the configured environments; otherwise it shows only the URL
// pattern and reveals no environment names.
void TRouter::DefaultPage(http::TResponse& aResponseInfo) const {
  const std::string& name = nalo::Project().Product().Name();
  render::TTemplateBuilder builder;
  builder.Title = name;
  builder.Text("This is the default page for the " + name + ".");
  builder.Text("You are viewing this page because the URL that you entered in the browser address "
               "bar is in a format that is no longer valid.");
  if (fSettings.EnvironmentListing) {
    builder.Text("You must include the environment name for the " + name + " site in the URL:");
    for (const auto& entry : fEnvironments.Entries()) {
      // Built-in environments are left out of the list.
      if (!entry.Environment->IsInternal()) {
        // Escaped by hand because the URI is placed inside link markup, both as attribute and as
        // text.
        const std::string uri = render::EscapeHTML(entry.Environment->URI);
        builder.Text("<a href=\"" + uri + "\">" + uri + "</a>", {}, false);
      }
    }
  } else {
    builder.Text("You must include the environment name for the " + name +
                 " site in the URL, as shown in the following example:");
    builder.Text(fSettings.BaseURL + "<instance>/");
    builder.Text("Contact your system administrator to get the environment name, and then enter "
                 "the correct URL in the browser address bar.");
  }
  aResponseInfo.ContentText = builder.Render();
}
} // namespace quillet::web
