/*
 * Builds the administrator's page of terminals and, when a form is posted, ends one terminal's
 * login before the tables are drawn. Answer checks the form token, passes the posted handle to
 * LogOutTerminal and only then collects the sessions, so the tables show the state after the
 * logout. TerminalTable pairs each session with a snapshot of its activity, sorts the pairs and
 * renders them through TerminalRow and Cell. Sessions are looked up anew for each step instead of
 * being remembered from the page the button was on, so a handle may no longer match one.
 */
#include "admin/admin_environment.h"

#include "admin/terminals.h"
#include "env/environments.h"
#include "env/request_failure.h"
#include "env/session.h"
#include "http/params.h"
#include "http/request.h"
#include "http/response.h"
#include "render/template_builder.h"

#include <algorithm>
#include <chrono>

namespace quillet::admin {

namespace {

using render::TTemplate;

constexpr const char* kTitle = "Terminalübersicht";
// How long "Abmelden" waits for a request of the terminal that is still running.
constexpr std::chrono::seconds kWaitForTerminal{5};

// A request without Params gives an empty string; for "logout" that counts as no button pressed.
std::string Param(const env::TEnvironmentRequest& aRequest, std::string_view aName) {
  return aRequest.Params != nullptr ? aRequest.Params->Value(aName) : std::string();
}

// Enough of the session ID to tell terminals apart, never all of it.
std::string ShortID(const std::string& aID) {
  // The half-length limit matters for short IDs: one of 32 characters shows 8, one of 10 shows
  // only 5.
  return aID.substr(0, std::min<std::size_t>(8, aID.size() / 2));
}

// The switch has no default, so a compiler can warn when a new result lacks a text here; a value
// outside the list gives an empty string.
std::string ResultText(metrics::TNavResult aResult) {
  switch (aResult) {
  case metrics::nrOk:
    return "OK";
  case metrics::nrUnreachable:
    return "nicht erreichbar";
  case metrics::nrTimeout:
    return "Zeitüberschreitung";
  case metrics::nrHttp:
    return "HTTP-Fehler";
  case metrics::nrFault:
    return "NAV-Fehler";
  case metrics::nrAuth:
    return "Anmeldung abgelehnt";
  case metrics::nrRefusedInput:
    return "Eingabe abgelehnt (nicht an NAV gesendet)";
  }
  return {};
}

std::string NavCallText(const std::optional<metrics::TNavCall>& aCall) {
  if (!aCall)
    return "–";
  // The cast truncates: a call of 1.9 ms is shown as 1 ms.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(aCall->Duration).count();
  return std::string(metrics::NavOperationName(aCall->Operation)) + ", " + std::to_string(ms) +
         " ms, " + ResultText(aCall->Result);
}

// Takes plain text and encodes it, which matters for values that come from the client, such as the
// browser name. Markup passed in would appear as text, so TerminalRow builds the button's cell by
// hand.
std::string Cell(std::string_view aText) {
  return "<td>" + TTemplate::EncodeText(aText) + "</td>";
}

// The shared pointer keeps the session alive while the table is built. Activity is a copy, so
// requests arriving meanwhile cannot change the sort key between two comparisons.
struct TListed {
  std::shared_ptr<app::TLoginDataSession> Session;
  env::TSessionActivitySnapshot Activity;
};

// The most recent request first; sessions without a request since the start after them, the
// newest first.
bool MoreRecent(const TListed& aA, const TListed& aB) {
  // When just one side has a request, that side goes first. When neither has, the next test is
  // skipped and the creation time decides, as it does between equal request times. This keeps the
  // order consistent, as the sort requires.
  if (aA.Activity.LastRequest.has_value() != aB.Activity.LastRequest.has_value())
    return aA.Activity.LastRequest.has_value();
  if (aA.Activity.LastRequest && *aA.Activity.LastRequest != *aB.Activity.LastRequest)
    return *aA.Activity.LastRequest > *aB.Activity.LastRequest;
  return aA.Session->CreatedAt() > aB.Session->CreatedAt();
}

std::string TerminalRow(const TListed& aListed) {
  const app::TLoginDataSession& session = *aListed.Session;
  const env::TSessionActivitySnapshot& activity = aListed.Activity;
  // Read once, so that the button and the choice between user name and "nicht angemeldet" agree
  // even if the login ends while the row is built.
  const bool loggedIn = session.LoggedIn();
  // An app "A" with screen "B" gives "A: B", a screen alone gives "B", and neither gives the dash
  // below.
  std::string app = activity.LastApp;
  if (!activity.Screen.empty())
    app += (app.empty() ? "" : ": ") + activity.Screen;
  std::string row = "<tr>";
  row += Cell(ShortID(session.ID()));
  row += Cell(loggedIn ? session.Username() : "nicht angemeldet");
  row += Cell(activity.RemoteIP.empty() ? "–" : activity.RemoteIP);
  row += Cell(activity.Browser.empty() ? "–" : activity.Browser);
  row += Cell(env::DateTimeToText(session.CreatedAt()));
  row += Cell(activity.LastRequest ? env::DateTimeToText(*activity.LastRequest) : "–");
  row += Cell(app.empty() ? "–" : app);
  row += Cell(NavCallText(activity.LastNavCall));
  row += "<td>";
  // The handle travels in the button's name, as logout[handle], and Answer reads it back through
  // the parameter "logout". A browser submits only the button that was pressed, so one form can
  // serve all rows.
  if (loggedIn)
    row += "<button class=\"submit\" type=\"submit\" name=\"logout[" +
           render::EscapeHTML(session.Activity().Handle()) + "]\">Abmelden</button>";
  row += "</td></tr>";
  return row;
}

std::string TerminalTable(const TEnvironmentTerminals& aTerminals) {
  std::vector<TListed> listed;
  listed.reserve(aTerminals.Sessions.size());
  for (const auto& session : aTerminals.Sessions)
    listed.push_back({session, session->Activity().Snapshot()});
  // Only the rows to be shown are put in order. With 250 sessions the 200 most recent are sorted
  // and listed, and the line below the table counts the other 50.
  const std::size_t shown = std::min(listed.size(), TAdminEnvironment::kMaxListed);
  std::partial_sort(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(shown),
                    listed.end(), MoreRecent);

  std::string table = "<table class=\"terminals\" border=\"1\" cellpadding=\"3\">"
                      "<tr><th>Sitzung</th><th>Benutzer</th><th>Adresse</th><th>Browser</th>"
                      "<th>Erstellt</th><th>Letzte Anfrage</th><th>Anwendung / Bildschirm</th>"
                      "<th>Letzter NAV-Aufruf</th><th></th></tr>";
  for (std::size_t i = 0; i < shown; ++i)
    table += TerminalRow(listed[i]);
  table += "</table>";
  if (listed.size() > shown)
    table += "<p>" +
             TTemplate::EncodeText("und " + std::to_string(listed.size() - shown) +
                                   " weitere Sitzungen, die länger nicht aktiv waren") +
             "</p>";
  return table;
}

} // namespace

void TAdminEnvironment::Answer(env::TEnvironmentRequest& aRequest, http::TResponse& aResponseInfo) {
  if (!aRequest.Document.empty() || !aRequest.Path.empty()) {
    Response404Site(aRequest, aResponseInfo);
    return;
  }
  ResponseNoCache(aResponseInfo);
  // The page renews itself; after a post the renewal is a plain GET of the overview.
  aResponseInfo.CustomHeaders.push_back("Refresh: 10; url=" + aRequest.IdInfo->URI);
  // No other site may show the page in a frame and have the administrator click into it.
  aResponseInfo.CustomHeaders.push_back("X-Frame-Options: DENY");
  aResponseInfo.CustomHeaders.push_back("Content-Security-Policy: frame-ancestors 'none'");

  std::string message;
  bool failed = false;
  if (aRequest.IdInfo->Method == "POST") {
    // The token is tested before the handle is even read, so a refused post changes no session.
    // Accept is const and does not use the token up: several buttons can be pressed from one page.
    // The refusal still renders the full page with a fresh token, ready for another try.
    if (!fTokens.Accept(Param(aRequest, "token"))) {
      aResponseInfo.SetResponseNo(403);
      message = "Abgelehnt: Die Seite war nicht mehr gültig. Bitte erneut versuchen.";
      failed = true;
    } else if (const std::string handle = Param(aRequest, "logout"); !handle.empty()) {
      message = LogOutTerminal(aRequest, handle, failed);
    }
  }

  render::TTemplateBuilder page;
  page.Title = kTitle;
  page.FormMethod = render::tbfmPost;
  page.Header(kTitle);
  if (!message.empty()) {
    if (failed)
      page.Error(message);
    else
      page.Success(message);
  }
  // The last argument false goes with text that already contains markup, so the visible part has
  // to be encoded here.
  page.Text("<input type=\"hidden\" name=\"token\" value=\"" + fTokens.Issue() + "\" />" +
                TTemplate::EncodeText("Stand " +
                                      env::DateTimeToText(std::chrono::system_clock::now()) +
                                      ", wird alle 10 Sekunden erneuert."),
            "", false);
  std::vector<TEnvironmentTerminals> all;
  try {
    if (aRequest.Environments)
      all = CollectTerminals(*aRequest.Environments, true);
  } catch (const env::TSessionStoreUnavailable& e) {
    // The reason (with Redis's address) goes to the log, not onto the page.
    env::ReportFailure(aRequest, e);
    // The page is still rendered, so the outcome of a logout handled above remains visible next to
    // this error.
    aResponseInfo.SetResponseNo(503);
    page.Error(env::kSessionStoreUnreachable);
    aResponseInfo.ContentText = page.Render();
    return;
  }
  if (all.empty())
    page.Text("Keine Umgebung konfiguriert.");
  for (const TEnvironmentTerminals& terminals : all) {
    page.Header(terminals.Environment->Code);
    if (terminals.Sessions.empty())
      page.Text("Keine Terminals.");
    else
      page.Text(TerminalTable(terminals), "", false);
  }
  aResponseInfo.ContentText = page.Render();
}

std::string TAdminEnvironment::LogOutTerminal(const env::TEnvironmentRequest& aRequest,
                                              const std::string& aHandle, bool& aFailed) {
  // Failure is assumed from the start, so every early return is shown as an error; only the path
  // to the last message inside the loop clears it.
  aFailed = true;
  if (aRequest.Environments == nullptr)
    return "Dieses Terminal hat keine Sitzung mehr.";
  std::vector<TEnvironmentTerminals> all;
  try {
    all = CollectTerminals(*aRequest.Environments, true);
  } catch (const env::TSessionStoreUnavailable& e) {
    env::ReportFailure(aRequest, e);
    return env::kSessionStoreUnreachable;
  }
  // The post names no environment. The search finds it along with the session, and EndLogin must
  // be called on that same environment.
  for (const TEnvironmentTerminals& terminals : all) {
    for (const auto& session : terminals.Sessions) {
      if (!session->Activity().HasHandle(aHandle))
        continue;
      const std::string name = ShortID(session->ID());
      // Reached when the login ended after the page was drawn, for instance through a second
      // administrator.
      if (!session->LoggedIn())
        return "Terminal " + name + " ist nicht mehr angemeldet.";
      app::TAppEnvironment::TEndLoginResult result;
      try {
        // May hold this request for up to kWaitForTerminal while the terminal's own request
        // finishes. The list in "all" owns a reference to the session, so it stays valid
        // meanwhile.
        result = terminals.Environment->EndLogin(*session, kWaitForTerminal);
      } catch (const env::TSessionStoreUnavailable& e) {
        env::ReportFailure(aRequest, e);
        return env::kSessionStoreUnreachable;
      }
      switch (result) {
      case app::TAppEnvironment::elrBusy:
        return "Terminal " + name +
               " wartet noch auf eine Antwort von NAV; bitte gleich noch einmal versuchen.";
      case app::TAppEnvironment::elrNavNotClosed:
        return "Terminal " + name +
               " ist abgemeldet; NAV war nicht erreichbar und beendet seine Sitzung selbst.";
      // Leaves only the switch and goes on to the success message; the other two results return
      // with aFailed still true.
      case app::TAppEnvironment::elrEnded:
        break;
      }
      aFailed = false;
      return "Terminal " + name + " (" + terminals.Environment->Code + ") ist abgemeldet.";
    }
  }
  return "Dieses Terminal hat keine Sitzung mehr.";
}

} // namespace quillet::admin
