/*
 * Plays the NAV side of Handheld sessions from a fixed scenario: SessionInit opens a session under
 * a fresh GUID, and later calls name it and are checked against its user. AppRequest is the core:
 * it stores the submitted values, takes the first fitting transition of the current screen and
 * answers with a screen whose placeholders Fill has replaced. The scenario is const and read
 * without a lock; the session map is shared, so the public methods that touch it take fMutex, and
 * the private helpers rely on that.
 */
#include "engine.h"

#include "http/ascii.h"
#include "platform/random.h"

#include <algorithm>
#include <cctype>

namespace quillet::navsim {

namespace {

// A NAV service tier does not keep sessions without end either.
constexpr std::size_t kMaxSessions = 10000;

// NAV accepts "12", "12,5" and "-3.75" as decimals.
bool IsNumber(const std::string& aText) {
  // One sign, then digits with at most one separator, and at least one digit: "12," and ",5" pass,
  // while "", "-" and "1.234,5" do not.
  std::size_t i = 0;
  if (i < aText.size() && (aText[i] == '-' || aText[i] == '+'))
    ++i;
  bool digits = false, separator = false;
  for (; i < aText.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(aText[i])))
      digits = true;
    else if ((aText[i] == ',' || aText[i] == '.') && !separator)
      separator = true;
    else
      return false;
  }
  return digits;
}

// The tests a condition sets must all hold, and those it leaves out are skipped. An input that was
// never submitted counts as an empty text, so Empty = true holds for it.
bool Holds(const TCondition& aCondition, const std::map<std::string, std::string>& aValues) {
  auto found = aValues.find(aCondition.Input);
  std::string value = found == aValues.end() ? std::string() : found->second;
  auto contains = [&](const std::vector<std::string>& aList) {
    return std::find(aList.begin(), aList.end(), value) != aList.end();
  };
  if (aCondition.Empty && value.empty() != *aCondition.Empty)
    return false;
  if (aCondition.Number && IsNumber(value) != *aCondition.Number)
    return false;
  if (aCondition.Equals && value != *aCondition.Equals)
    return false;
  if (aCondition.In && !contains(*aCondition.In))
    return false;
  if (aCondition.NotIn && contains(*aCondition.NotIn))
    return false;
  return true;
}

const nav::Variable* FindVariable(const nav::Variables& aVariables, const std::string& aName) {
  for (const nav::Variable& variable : aVariables)
    if (variable.Name_ == aName)
      return &variable;
  return nullptr;
}

} // namespace

TEngine::TEngine(TScenario aScenario, std::string aPdfDir, std::string aStandardAppForAll)
    : fScenario(std::move(aScenario)), fPdfDir(std::move(aPdfDir)),
      fStandardAppForAll(std::move(aStandardAppForAll)) {}

// The user name ignores case, the password must match exactly. The pointer leads into the const
// scenario and stays valid as long as the engine lives.
const TUser* TEngine::Authenticate(const std::string& aUser, const std::string& aPassword) const {
  for (const TUser& user : fScenario.Users)
    if (SameUserName(user.Name, aUser) && user.Password == aPassword)
      return &user;
  return nullptr;
}

bool TEngine::KnowsCompany(const std::string& aCompany) const {
  return std::any_of(fScenario.Companies.begin(), fScenario.Companies.end(),
                     [&](const std::string& c) { return http::EqualsIgnoringCase(c, aCompany); });
}

std::string TEngine::SessionInit(const TUser& aUser) {
  std::string id = platform::GuidToText(platform::NewGuid());
  std::lock_guard lock(fMutex);
  // Sessions leave the map only through SessionClose or ForgetSessions, so clients that do not
  // close theirs fill it up to this limit.
  if (fSessions.size() >= kMaxSessions)
    throw TNavFault("Es sind zu viele Handheld-Sitzungen offen. Bitte melden Sie sich später an.");
  // The app stays empty, so the first AppRequest for an app opens its start screen.
  fSessions[id] = TSession{aUser.Name, {}, {}, {}};
  return id;
}

// Call with fMutex held, and use the reference only while it is held, since another thread may
// erase the session afterwards. Another user's session gets the same fault as an unknown one.
TEngine::TSession& TEngine::FindSession(const TUser& aUser, const std::string& aSessionID) {
  auto found = fSessions.find(aSessionID);
  if (found == fSessions.end() || !SameUserName(found->second.User, aUser.Name))
    throw TNavFault("Die Handheld-Sitzung " + aSessionID +
                    " ist nicht vorhanden oder abgelaufen. Bitte melden Sie sich neu an.");
  return found->second;
}

std::size_t TEngine::ForgetSessions() {
  std::lock_guard lock(fMutex);
  const std::size_t count = fSessions.size();
  fSessions.clear();
  return count;
}

void TEngine::SessionClose(const TUser& aUser, const std::string& aSessionID) {
  std::lock_guard lock(fMutex);
  // Called for its fault alone: it keeps a user from closing a session that is unknown or belongs
  // to someone else.
  FindSession(aUser, aSessionID);
  fSessions.erase(aSessionID);
}

TAppsAnswer TEngine::AppsGet(const TUser& aUser, const std::string& aSessionID,
                             const std::string& aGroupCode) {
  std::lock_guard lock(fMutex);
  FindSession(aUser, aSessionID);
  auto group = fScenario.Groups.find(aGroupCode);
  if (group == fScenario.Groups.end())
    throw TNavFault("Die Anwendungsgruppe " + aGroupCode + " ist nicht vorhanden.");
  TAppsAnswer answer;
  answer.Apps = group->second.Entries;
  answer.OwnerGroupDesc = group->second.Description;
  answer.OwnerGroupGroupCode = group->second.Parent;
  // A standard app given to the engine overrides the one of each user.
  answer.StandardAppCode = fStandardAppForAll.empty() ? aUser.StandardApp : fStandardAppForAll;
  return answer;
}

// Only aText is scanned, not the values put in, so a submitted "{user}" appears literally. A
// well-formed name without a value is replaced by nothing.
std::string TEngine::Fill(const TSession& aSession, const std::string& aText) const {
  // "{name}" is the value last submitted under that name; "{pdfdir}" and "{user}" are given.
  std::string result;
  std::size_t at = 0;
  while (at < aText.size()) {
    std::size_t open = aText.find('{', at);
    std::size_t close = open == std::string::npos ? open : aText.find('}', open);
    // Without a closing brace nothing more can be replaced, so the rest is copied as it stands.
    if (close == std::string::npos) {
      result.append(aText, at, std::string::npos);
      break;
    }
    std::string name = aText.substr(open + 1, close - open - 1);
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    });
    result.append(aText, at, open - at);
    // Only the brace is copied and the scan goes on right behind it, so a placeholder further in
    // is still found: for the user anna, "{x {user}" first yields the name "x {user", which is not
    // plain, and ends as "{x anna".
    if (!plain) {
      result += '{';
      at = open + 1;
      continue;
    }
    // The given names come first, so a submitted value called "user" or "pdfdir" cannot replace
    // them.
    if (name == "pdfdir")
      result += fPdfDir;
    else if (name == "user")
      result += aSession.User;
    else if (auto value = aSession.Values.find(name); value != aSession.Values.end())
      result += value->second;
    at = close + 1;
  }
  return result;
}

TStepAnswer TEngine::Show(const TSession& aSession, const TScreen& aScreen,
                          const std::optional<nav::Control>& aMessage) const {
  TStepAnswer answer;
  for (const nav::Control& control : aScreen.Controls) {
    // Filled on a copy, because the scenario's control is shared by all sessions and must keep its
    // placeholders.
    nav::Control filled = control;
    filled.Caption = Fill(aSession, control.Caption);
    for (nav::Property_& property : filled.Property_)
      property.Value = Fill(aSession, property.Value);
    answer.Screens.push_back(std::move(filled));
  }
  if (aMessage) {
    nav::Control message = *aMessage;
    message.Caption = Fill(aSession, message.Caption);
    // Below the screen's header, above everything else.
    auto at = answer.Screens.begin();
    if (at != answer.Screens.end() && at->Type_ == "Header")
      ++at;
    answer.Screens.insert(at, std::move(message));
  }
  std::int32_t entry = 0;
  for (const std::string& speech : aScreen.Audio)
    answer.Audios.push_back(nav::Audio{++entry, Fill(aSession, speech)});
  return answer;
}

TStepAnswer TEngine::AppRequest(const TUser& aUser, const std::string& aSessionID,
                                const std::string& aAppCode, const nav::Variables& aVariables) {
  std::lock_guard lock(fMutex);
  TSession& session = FindSession(aUser, aSessionID);
  auto found = fScenario.Apps.find(aAppCode);
  if (found == fScenario.Apps.end())
    throw TNavFault("Die Anwendung " + aAppCode + " ist nicht vorhanden.");
  const TApp& app = found->second;

  // Echo apps return the submitted variables as labels and leave the session's app, screen and
  // values as they were.
  if (app.Echo) {
    TStepAnswer answer;
    answer.Screens.push_back(nav::Control{0, "", "Header", aAppCode, {}, false});
    for (const nav::Variable& variable : aVariables)
      answer.Screens.push_back(nav::Control{0,
                                            variable.Name_,
                                            "Label",
                                            variable.Name_,
                                            {{"ShowValue", "1"}, {"Value", variable.Text}},
                                            true});
    answer.Screens.push_back(nav::Control{0, "ok", "Action", "OK", {}, false});
    return answer;
  }

  // Entering an app, or opening it again without a submission, starts it afresh.
  if (session.App != aAppCode || aVariables.empty()) {
    // Variables sent along with a change of app are dropped here, as the start screen has not been
    // filled in yet.
    session.App = aAppCode;
    session.Screen = app.Start;
    session.Values.clear();
    return Show(session, app.Screens.at(app.Start), std::nullopt);
  }

  // Stored before the transitions are tested, so their conditions see the new values. Values from
  // earlier screens stay until the app starts afresh, and they remain stored when a transition
  // raises a fault.
  for (const nav::Variable& variable : aVariables)
    if (!variable.Name_.empty())
      session.Values[variable.Name_] = variable.Text;

  const TScreen& screen = app.Screens.at(session.Screen);
  // The first transition that fits wins, so their order in the scenario matters: a specific one
  // must stand before a general one.
  for (const TTransition& transition : screen.Transitions) {
    // On looks only at this submission, whereas When looks at all values the session has
    // collected. An empty On fits any submission, and without a Value any text of the pressed
    // control will do.
    if (!transition.On.empty()) {
      const nav::Variable* pressed = FindVariable(aVariables, transition.On);
      if (!pressed || (transition.Value && pressed->Text != *transition.Value))
        continue;
    }
    if (!std::all_of(transition.When.begin(), transition.When.end(),
                     [&](const TCondition& c) { return Holds(c, session.Values); }))
      continue;
    // Fault goes before End, and End before Next. A fault leaves the session on its current
    // screen, so the user can correct the input and submit again.
    if (transition.Fault)
      throw TNavFault(Fill(session, *transition.Fault));
    if (transition.End) {
      // With the app cleared, the next request for the same app starts it afresh, even if it
      // carries variables.
      session.App.clear();
      TStepAnswer answer;
      answer.Screens.push_back(nav::Control{0, "system-show-apps", "Action", "", {}, false});
      return answer;
    }
    // Without a Next the screen stays, which lets a transition show just a message on it.
    if (!transition.Next.empty())
      session.Screen = transition.Next;
    return Show(session, app.Screens.at(session.Screen), transition.Message);
  }
  // Nothing NAV knows was pressed: the same screen again.
  return Show(session, screen, std::nullopt);
}

} // namespace quillet::navsim
