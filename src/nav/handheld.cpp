/*
 * Turns the operations of the Handheld service into SOAP requests, sends them through fCall and
 * reads the answers back into the caller's in/out arguments. The Append helpers write the list
 * parameters and the Read helpers rebuild the same lists from the answer, so element names and
 * namespaces must agree between the two. Results are assigned only after the values an operation
 * needs have been read, which leaves the arguments unchanged when reading throws. SessionInit and
 * AppRequest read their answers through a wrapper that marks failures whose outcome at NAV is
 * unknown; SessionClose and AppsGet do not.
 */
#include "nav/handheld.h"

#include "nav/errors.h"

namespace quillet::nav {

namespace {

// An empty list still writes its "apps" element, just without entries. Each Open here is paired
// with a Close, for the entry and for the list.
void AppendApps(TSoapRequest& aRequest, const Apps& aApps) {
  aRequest.Open("apps");
  for (const App& app : aApps) {
    aRequest.Open("App", kAppsNamespace);
    aRequest.AddText("Type", app.Type_);
    aRequest.AddText("Code", app.Code);
    aRequest.AddText("Description", app.Description);
    aRequest.Close();
  }
  aRequest.Close();
}

// A field name for a message: at most 40 bytes, control characters as "?".
std::string Printable(const std::string& aName) {
  std::string text = aName.substr(0, 40);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return text;
}

// A refused character throws while the request is still being built, before the call goes out, so
// NAV has not run anything. Names are checked as well as texts, and the first bad one ends the
// whole request.
void AppendVariables(TSoapRequest& aRequest, const Variables& aVariables) {
  aRequest.Open("variables");
  for (const Variable& variable : aVariables) {
    // Checked here to name the field; a NUL would otherwise cut the value short unnoticed.
    for (const std::string* text : {&variable.Name_, &variable.Text})
      if (std::optional<char32_t> bad = CharacterXmlCannotCarry(*text))
        throw TValueError(
            "Die Eingabe im Feld \"" + Printable(variable.Name_) + "\" enthält das Zeichen " +
            CharacterName(*bad) +
            ", das nicht an NAV gesendet werden kann. Bitte die Eingabe korrigieren.");
    aRequest.Open("Variable", kVariablesNamespace);
    aRequest.AddText("Name", variable.Name_);
    aRequest.AddText("Text", variable.Text);
    aRequest.Close();
  }
  aRequest.Close();
}

void AppendControls(TSoapRequest& aRequest, const Controls& aControls) {
  aRequest.Open("screens");
  for (const Control& control : aControls) {
    aRequest.Open("Control", kScreensNamespace);
    aRequest.AddText("Level", std::to_string(control.Level));
    aRequest.AddText("Name", control.Name_);
    aRequest.AddText("Type", control.Type_);
    aRequest.AddText("Caption", control.Caption);
    // Properties lie directly inside their Control, with no list element around them. The loop
    // goes by the vector alone and does not consult PropertySpecified.
    for (const Property_& property : control.Property_) {
      aRequest.Open("Property");
      aRequest.AddText("Name", property.Name_);
      aRequest.AddText("Value", property.Value);
      aRequest.Close();
    }
    aRequest.Close();
  }
  aRequest.Close();
}

void AppendAudios(TSoapRequest& aRequest, const Audios& aAudios) {
  aRequest.Open("audios");
  for (const Audio& audio : aAudios) {
    aRequest.Open("Audio", kAudiosNamespace);
    aRequest.AddText("EntryNo", std::to_string(audio.EntryNo));
    aRequest.AddText("Speech", audio.Speech);
    aRequest.Close();
  }
  aRequest.Close();
}

std::string Field(pugi::xml_node aItem, std::string_view aName, std::string_view aNamespace) {
  return ElementText(ChildElement(aItem, aName, aNamespace));
}

// An in/out parameter of the answer; a parameter NAV left out reads as empty.
pugi::xml_node Parameter(const TSoapAnswer& aAnswer, std::string_view aName) {
  return ChildElement(aAnswer.Wrapper(), aName, kHandheldNamespace);
}

Apps ReadApps(pugi::xml_node aList) {
  Apps apps;
  ForEachChildElement(aList, "App", kAppsNamespace, [&apps](pugi::xml_node aItem) {
    apps.push_back(App{Field(aItem, "Type", kAppsNamespace), Field(aItem, "Code", kAppsNamespace),
                       Field(aItem, "Description", kAppsNamespace)});
  });
  return apps;
}

Controls ReadControls(pugi::xml_node aList) {
  Controls controls;
  ForEachChildElement(aList, "Control", kScreensNamespace, [&controls](pugi::xml_node aItem) {
    // The reference stays valid while this item is filled, including in the inner lambda, because
    // the vector grows only when the next Control begins.
    Control& control = controls.emplace_back();
    control.Level = ElementInt32(ChildElement(aItem, "Level", kScreensNamespace));
    control.Name_ = Field(aItem, "Name", kScreensNamespace);
    control.Type_ = Field(aItem, "Type", kScreensNamespace);
    control.Caption = Field(aItem, "Caption", kScreensNamespace);
    ForEachChildElement(aItem, "Property", kScreensNamespace, [&control](pugi::xml_node aProperty) {
      control.Property_.push_back(Property_{Field(aProperty, "Name", kScreensNamespace),
                                            Field(aProperty, "Value", kScreensNamespace)});
      // Reached once per Property element, so a control without properties keeps the member's
      // initial value.
      control.PropertySpecified = true;
    });
  });
  return controls;
}

Audios ReadAudios(pugi::xml_node aList) {
  Audios audios;
  ForEachChildElement(aList, "Audio", kAudiosNamespace, [&audios](pugi::xml_node aItem) {
    audios.push_back(Audio{ElementInt32(ChildElement(aItem, "EntryNo", kAudiosNamespace)),
                           Field(aItem, "Speech", kAudiosNamespace)});
  });
  return audios;
}

// NAV answered a call it must not run twice: an answer that is neither its result, nor its
// fault, nor a refusal of the request (a 4xx status, 503) leaves open whether NAV ran the call.
template <class TRead> void ReadAnswerOfUnrepeatable(TRead&& aRead) {
  // Only the reading runs in here, so an exception from fCall itself does not pass these handlers.
  // A SOAP fault (TRemoteError) matches neither of them and leaves unmarked, since NAV did answer
  // the call. The handlers catch by reference and rethrow with a bare throw, so the mark travels
  // on the same exception object.
  try {
    aRead();
  } catch (TParseError& error) {
    error.MarkOutcomeUnknown();
    throw;
  } catch (THttpError& error) {
    // 404 and 503 stay unmarked because the request was refused; 500 or 502 is marked, and so is
    // 0, which stands for no answer.
    const int status = error.StatusCode();
    if (!((status >= 400 && status < 500) || status == 503))
      error.MarkOutcomeUnknown();
    throw;
  }
}

} // namespace

std::string HandheldSoapAction(std::string_view aOperation) {
  std::string action = "urn:microsoft-dynamics-schemas/codeunit/Handheld:%operationName%";
  std::string_view placeholder = "%operationName%";
  // For "AppsGet" the action ends in "Handheld:AppsGet". The placeholder must stay in the literal
  // above: if find returned npos, replace would throw std::out_of_range.
  action.replace(action.find(placeholder), placeholder.size(), aOperation);
  return action;
}

void Handheld_Port::SessionInit(std::string& sessionID) {
  TSoapRequest request("SessionInit", kHandheldNamespace);
  // The parameter goes both ways: the caller's current value is sent, then replaced by the one NAV
  // returns.
  request.AddText("sessionID", sessionID);
  const THttpAnswer reply = fCall(HandheldSoapAction("SessionInit"), request.Finish());
  ReadAnswerOfUnrepeatable([&] {
    TSoapAnswer answer(reply, kHandheldNamespace);
    // The test is for the element, not its text. Without it a missing parameter would read as
    // empty and be handed on as the new session's identifier.
    pugi::xml_node returned = Parameter(answer, "sessionID");
    if (!returned)
      throw TParseError("Die Antwort von NAV auf SessionInit enthält keine sessionID.");
    sessionID = ElementText(returned);
  });
}

void Handheld_Port::SessionClose(const std::string& sessionID) {
  TSoapRequest request("SessionClose", kHandheldNamespace);
  request.AddText("sessionID", sessionID);
  // No value is taken from the answer. Errors leave here without the mark for an unknown outcome.
  TSoapAnswer answer(fCall(HandheldSoapAction("SessionClose"), request.Finish()),
                     kHandheldNamespace);
}

void Handheld_Port::AppsGet(const std::string& sessionID, const std::string& groupCode, Apps& apps,
                            std::string& ownerGroupDesc, std::string& ownerGroupGroupCode,
                            std::string& standardAppCode) {
  TSoapRequest request("AppsGet", kHandheldNamespace);
  request.AddText("sessionID", sessionID);
  request.AddText("groupCode", groupCode);
  // The last four parameters are sent with the caller's values too, although the answer overwrites
  // them.
  AppendApps(request, apps);
  request.AddText("ownerGroupDesc", ownerGroupDesc);
  request.AddText("ownerGroupGroupCode", ownerGroupGroupCode);
  request.AddText("standardAppCode", standardAppCode);
  TSoapAnswer answer(fCall(HandheldSoapAction("AppsGet"), request.Finish()), kHandheldNamespace);
  // All four results are read into locals first. If one of these reads throws, the caller does not
  // end up with the new list beside the old captions and codes.
  Apps received = ReadApps(Parameter(answer, "apps"));
  std::string desc = ElementText(Parameter(answer, "ownerGroupDesc"));
  std::string owner = ElementText(Parameter(answer, "ownerGroupGroupCode"));
  std::string standard = ElementText(Parameter(answer, "standardAppCode"));
  apps = std::move(received);
  ownerGroupDesc = std::move(desc);
  ownerGroupGroupCode = std::move(owner);
  standardAppCode = std::move(standard);
}

void Handheld_Port::AppRequest(const std::string& sessionID, const std::string& appCode,
                               const Variables& variables, Controls& screens, Audios& audios) {
  TSoapRequest request("AppRequest", kHandheldNamespace);
  request.AddText("sessionID", sessionID);
  request.AddText("appCode", appCode);
  // The variables can throw TValueError here, which ends the operation before fCall is reached.
  AppendVariables(request, variables);
  AppendControls(request, screens);
  AppendAudios(request, audios);
  const THttpAnswer reply = fCall(HandheldSoapAction("AppRequest"), request.Finish());
  ReadAnswerOfUnrepeatable([&] {
    TSoapAnswer answer(reply, kHandheldNamespace);
    // Both lists are complete before either is assigned: a failure while reading the audios also
    // leaves the caller's screens as they were.
    Controls receivedScreens = ReadControls(Parameter(answer, "screens"));
    Audios receivedAudios = ReadAudios(Parameter(answer, "audios"));
    screens = std::move(receivedScreens);
    audios = std::move(receivedAudios);
  });
}

} // namespace quillet::nav
