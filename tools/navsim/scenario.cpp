/*
 * Reads a scenario from JSON into plain structures and refuses it if something in it points
 * nowhere. LoadScenario reads the file and adds its name to errors; ParseScenario does the
 * conversion, going down from apps to screens to controls and transitions. Small readers such as
 * Member, Text and Texts decide what a missing or wrongly typed value means. References are
 * checked once their targets have been read: those inside an app in ParseApp, those between
 * groups, apps and users in CheckReferences. SameUserName stands apart and compares user names for
 * callers elsewhere.
 */
#include "scenario.h"

#include "http/ascii.h"
#include "nav/ntlm.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillet::navsim {

namespace {

using TJson = nlohmann::ordered_json;

// Not derived from the JSON library's exception, so it passes the catch in ParseScenario with its
// message unchanged. The library's own type errors are caught there and reported as "unexpected
// value".
class TScenarioError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A member of an object, or an empty list or object when it is missing.
const TJson& Member(const TJson& aObject, const char* aKey, bool aObjectWanted = false) {
  static const TJson kEmptyList = TJson::array();
  static const TJson kEmptyObject = TJson::object();
  auto found = aObject.find(aKey);
  // An explicit null counts as missing. On a value that is no object, find returns end, so that
  // too looks like a missing member here.
  if (found == aObject.end() || found->is_null())
    return aObjectWanted ? kEmptyObject : kEmptyList;
  if (aObjectWanted ? !found->is_object() : !found->is_array())
    throw TScenarioError(std::string("\"") + aKey + "\" must be " +
                         (aObjectWanted ? "an object" : "a list"));
  return *found;
}

// A missing or null member gives the default, but a value of another type is an error: 5 does not
// become "5".
std::string Text(const TJson& aObject, const char* aKey, const std::string& aDefault = {}) {
  auto found = aObject.find(aKey);
  if (found == aObject.end() || found->is_null())
    return aDefault;
  if (!found->is_string())
    throw TScenarioError(std::string("\"") + aKey + "\" must be a text");
  return found->get<std::string>();
}

// Unlike Member, this does not take null for an empty list.
std::vector<std::string> Texts(const TJson& aValue, const char* aWhat) {
  if (!aValue.is_array())
    throw TScenarioError(std::string("\"") + aWhat + "\" must be a list of texts");
  std::vector<std::string> texts;
  for (const TJson& item : aValue) {
    if (!item.is_string())
      throw TScenarioError(std::string("\"") + aWhat + "\" must be a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// Properties as an object ({"Type": "Dec"}) or, to repeat a name, as a list of pairs.
nav::Array_Of_Property Properties(const TJson& aValue) {
  // Order and repeats matter to this list. The object form keeps the order of the file because
  // TJson is an ordered_json, but it cannot hold a name twice. [["Type","Dec"],["Type","Int"]]
  // gives two entries.
  nav::Array_Of_Property properties;
  if (aValue.is_object()) {
    for (const auto& [name, value] : aValue.items()) {
      if (!value.is_string())
        throw TScenarioError("property \"" + name + "\" must be a text");
      properties.push_back(nav::Property_{name, value.get<std::string>()});
    }
  } else if (aValue.is_array()) {
    for (const TJson& pair : aValue) {
      std::vector<std::string> texts = Texts(pair, "properties");
      if (texts.size() != 2)
        throw TScenarioError("a property pair must be [name, value]");
      properties.push_back(nav::Property_{texts[0], texts[1]});
    }
  } else {
    throw TScenarioError("\"properties\" must be an object or a list of pairs");
  }
  return properties;
}

// A level of the wrong type makes get throw the library's exception, which ParseScenario turns
// into a scenario error.
nav::Control ParseControl(const TJson& aValue) {
  if (!aValue.is_object())
    throw TScenarioError("a control must be an object");
  nav::Control control;
  control.Type_ = Text(aValue, "type");
  control.Name_ = Text(aValue, "name");
  control.Caption = Text(aValue, "caption");
  if (auto level = aValue.find("level"); level != aValue.end())
    control.Level = level->get<std::int32_t>();
  if (auto properties = aValue.find("properties"); properties != aValue.end()) {
    // PropertySpecified follows the presence of the member, not its content: "properties": {} sets
    // it with an empty list, while a control without the member leaves it as it was.
    control.Property_ = Properties(*properties);
    control.PropertySpecified = true;
  }
  return control;
}

// Each test is an optional that stays unset when its member is missing, so "empty": false is a
// test and differs from no test at all. A null is not taken as missing here: get throws on it.
TCondition ParseCondition(const TJson& aValue) {
  TCondition condition;
  condition.Input = Text(aValue, "input");
  if (condition.Input.empty())
    throw TScenarioError("a condition needs an \"input\"");
  if (auto v = aValue.find("empty"); v != aValue.end())
    condition.Empty = v->get<bool>();
  if (auto v = aValue.find("number"); v != aValue.end())
    condition.Number = v->get<bool>();
  if (auto v = aValue.find("equals"); v != aValue.end())
    condition.Equals = v->get<std::string>();
  if (auto v = aValue.find("in"); v != aValue.end())
    condition.In = Texts(*v, "in");
  if (auto v = aValue.find("notIn"); v != aValue.end())
    condition.NotIn = Texts(*v, "notIn");
  return condition;
}

TTransition ParseTransition(const TJson& aValue) {
  TTransition transition;
  transition.On = Text(aValue, "on");
  if (auto v = aValue.find("value"); v != aValue.end())
    transition.Value = v->get<std::string>();
  if (auto when = aValue.find("when"); when != aValue.end()) {
    // A single condition may stand without a list around it. {"input": "qty", "number": true} and
    // the same object inside a list both give one entry in When.
    if (when->is_object())
      transition.When.push_back(ParseCondition(*when));
    else
      for (const TJson& condition : *when)
        transition.When.push_back(ParseCondition(condition));
  }
  transition.Next = Text(aValue, "next");
  transition.End = aValue.value("end", false);
  if (auto v = aValue.find("fault"); v != aValue.end())
    transition.Fault = v->get<std::string>();
  if (auto v = aValue.find("message"); v != aValue.end()) {
    // The short form of the file is expanded into a complete control. {"caption": "Saved"} becomes
    // a control of type Message with that caption and the property MsgType set to "info", the
    // default.
    nav::Control message;
    message.Type_ = "Message";
    message.Caption = Text(*v, "caption");
    message.Property_.push_back(nav::Property_{"MsgType", Text(*v, "type", "info")});
    message.PropertySpecified = true;
    transition.Message = message;
  }
  return transition;
}

TScreen ParseScreen(const TJson& aValue) {
  TScreen screen;
  for (const TJson& control : Member(aValue, "controls"))
    screen.Controls.push_back(ParseControl(control));
  if (auto audio = aValue.find("audio"); audio != aValue.end())
    screen.Audio = Texts(*audio, "audio");
  for (const TJson& transition : Member(aValue, "transitions"))
    screen.Transitions.push_back(ParseTransition(transition));
  return screen;
}

// aCode serves the error messages only. Screens are all parsed before any name is checked, so a
// transition may lead to a screen that stands later in the file.
TApp ParseApp(const std::string& aCode, const TJson& aValue) {
  TApp app;
  app.Echo = aValue.value("echo", false);
  app.Start = Text(aValue, "start");
  for (const auto& [id, screen] : Member(aValue, "screens", true).items())
    app.Screens[id] = ParseScreen(screen);
  // An echo app needs no start screen, so it leaves before the checks below.
  if (app.Echo)
    return app;
  if (!app.Screens.contains(app.Start))
    throw TScenarioError("app " + aCode + ": start screen \"" + app.Start + "\" is missing");
  // An empty Next means staying on the screen and needs no target.
  for (const auto& [id, screen] : app.Screens)
    for (const TTransition& transition : screen.Transitions)
      if (!transition.Next.empty() && !app.Screens.contains(transition.Next))
        throw TScenarioError("app " + aCode + ", screen " + id + ": next screen \"" +
                             transition.Next + "\" is missing");
  return app;
}

// Must run when groups, apps and users are all filled in. The first problem found ends the check.
void CheckReferences(const TScenario& aScenario) {
  if (!aScenario.Groups.contains(""))
    throw TScenarioError("the top level (group \"\") is missing");
  for (const auto& [code, group] : aScenario.Groups) {
    // The top level is exempt because it has no level above it. A group that names no parent has
    // Parent "", which the check above has shown to exist.
    if (!code.empty() && !aScenario.Groups.contains(group.Parent))
      throw TScenarioError("group " + code + ": parent \"" + group.Parent + "\" is missing");
    for (const nav::App& entry : group.Entries) {
      // The type decides where the code is looked up. Entries of any other type pass without a
      // check.
      if (entry.Type_ == "Application" && !aScenario.Apps.contains(entry.Code))
        throw TScenarioError("group \"" + code + "\" lists the missing app " + entry.Code);
      if (entry.Type_ == "Group" && !aScenario.Groups.contains(entry.Code))
        throw TScenarioError("group \"" + code + "\" lists the missing group " + entry.Code);
    }
  }
  for (const TUser& user : aScenario.Users)
    if (!user.StandardApp.empty() && !aScenario.Apps.contains(user.StandardApp))
      throw TScenarioError("user " + user.Name + ": standard app " + user.StandardApp +
                           " is missing");
}

} // namespace

// The two try blocks separate the causes: the first reports text that is not JSON, the second JSON
// whose values have the wrong type.
TScenario ParseScenario(const std::string& aJson) {
  TJson root;
  try {
    root = TJson::parse(aJson);
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(std::string("not valid JSON: ") + error.what());
  }
  try {
    TScenario scenario;
    scenario.Service = Text(root, "service", "Handheld");
    scenario.Companies = Texts(Member(root, "companies"), "companies");
    for (const TJson& user : Member(root, "users"))
      scenario.Users.push_back(
          TUser{Text(user, "name"), Text(user, "password"), Text(user, "standardApp")});
    for (const auto& [code, group] : Member(root, "groups", true).items()) {
      TGroup parsed;
      parsed.Description = Text(group, "description");
      parsed.Parent = Text(group, "parent");
      for (const TJson& entry : Member(group, "entries"))
        parsed.Entries.push_back(
            nav::App{Text(entry, "type"), Text(entry, "code"), Text(entry, "description")});
      // The map key is the code. It orders groups by code, whereas the entries inside a group keep
      // the order of the file.
      scenario.Groups[code] = std::move(parsed);
    }
    for (const auto& [code, app] : Member(root, "apps", true).items())
      scenario.Apps[code] = ParseApp(code, app);
    CheckReferences(scenario);
    return scenario;
  } catch (const nlohmann::json::exception& error) {
    throw std::runtime_error(std::string("unexpected value: ") + error.what());
  }
}

// Errors from ParseScenario are thrown again with the file name in front. An empty file reaches
// the parser as an empty text and is refused as invalid JSON.
TScenario LoadScenario(const std::filesystem::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read the scenario " + aFile.string());
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseScenario(text.str());
  } catch (const std::exception& error) {
    throw std::runtime_error("scenario " + aFile.string() + ": " + error.what());
  }
}

// ASCII names, nearly all of them, are compared as they stand, without converting them: every
// call with credentials compares names, and the simulator's cost per call is what the speed
// benchmarks measure against.
bool SameUserName(const std::string& aName, const std::string& aOther) {
  // The cast is needed where char is signed: a byte from 0x80 up would be negative there and pass
  // for ASCII.
  const auto ascii = [](const std::string& aText) {
    return std::all_of(aText.begin(), aText.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (ascii(aName) && ascii(aOther))
    return http::EqualsIgnoringCase(aName, aOther);
  // One name outside ASCII is enough to send both through UpperName, so that the two sides are
  // compared in the same form.
  return nav::ntlm::UpperName(aName) == nav::ntlm::UpperName(aOther);
}

} // namespace quillet::navsim
