#pragma once

#include "nav/messages.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A simulated NAV installation as data: users, companies, the app list with its groups and the
// screens of every app. Read from a JSON file.
namespace quillet::navsim {

struct TUser {
  std::string Name;
  std::string Password;
  std::string StandardApp; // app opened right after login; empty for none
};

// Whether two user names name the same NAV user: NAV's user names ignore case, in every script.
bool SameUserName(const std::string& aName, const std::string& aOther);

// One level of the app list: the top level has the code "".
struct TGroup {
  std::string Description; // caption while the group is listed
  std::string Parent;      // code of the level above ("" is the top level)
  nav::Apps Entries;
};

// A condition on a submitted or remembered value.
struct TCondition {
  std::string Input;
  std::optional<bool> Empty;
  std::optional<bool> Number;
  std::optional<std::string> Equals;
  std::optional<std::vector<std::string>> In;
  std::optional<std::vector<std::string>> NotIn;
};

// What a submission on a screen leads to: the first transition whose button and conditions
// match is taken.
struct TTransition {
  std::string On;                   // the variable that must be present (the button); "": any
  std::optional<std::string> Value; // and its value, when given
  std::vector<TCondition> When;
  std::string Next;                    // next screen; "" stays on the screen
  bool End = false;                    // the app ends: the single action "system-show-apps"
  std::optional<std::string> Fault;    // NAV raises an error with this text
  std::optional<nav::Control> Message; // shown on top of the next screen
};

struct TScreen {
  nav::Controls Controls;
  std::vector<std::string> Audio;
  std::vector<TTransition> Transitions;
};

struct TApp {
  bool Echo = false; // every submission answered with one label per variable
  std::string Start;
  std::map<std::string, TScreen> Screens;
};

struct TScenario {
  std::string Service = "Handheld";
  std::vector<std::string> Companies;
  std::vector<TUser> Users;
  std::map<std::string, TGroup> Groups;
  std::map<std::string, TApp> Apps;
};

// Reads and checks a scenario; throws std::runtime_error naming the file and the problem.
TScenario LoadScenario(const std::filesystem::path& aFile);
TScenario ParseScenario(const std::string& aJson);

} // namespace quillet::navsim
