/*
 * Writes the requests of the Handheld service as XML and reads NAV's answers back into the message
 * structs. Each operation fills a request wrapper in a fixed order of parameters, sends it through
 * fCall with its SOAPAction and reads the result from the answer's wrapper. In/out parameters are
 * sent with the caller's current values and overwritten only once the whole answer has been read.
 * SessionInit and AppRequest also read their answers under a guard that marks errors after which
 * NAV may already have run the call.
 */
#include "nav/handheld.h"

#include "nav/errors.h"

namespace quillet::nav {

namespace {

// The list element is written even when there are no entries. Each record is an element in the
// namespace of its own record type, unlike the parameters around it.
void AppendApps(pugi::xml_node aParent, const Apps& aApps) {
  pugi::xml_node list = AppendTextElement(aParent, "apps", {});
  for (const App& app : aApps) {
    pugi::xml_node item = AppendNamespacedElement(list, "App", kAppsNamespace);
    AppendTextElement(item, "Type", app.Type_);
    AppendTextElement(item, "Code", app.Code);
    AppendTextElement(item, "Description", app.Description);
  }
}

// A field name for a message: at most 40 bytes, control characters as "?".
std::string Printable(const std::string& aName) {
  std::string text = aName.substr(0, 40);
  // The cast matters where char is signed: the bytes of a UTF-8 umlaut would be negative there,
  // compare below 0x20 and turn into "?".
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return text;
}

// Throws TValueError at the first name or text with a character XML cannot carry. The half-built
// request is then abandoned, since AppRequest sends only after all parameters have been appended.
void AppendVariables(pugi::xml_node aParent, const Variables& aVariables) {
  pugi::xml_node list = AppendTextElement(aParent, "variables", {});
  for (const Variable& variable : aVariables) {
    // Checked here to name the field; a NUL would otherwise cut the value short unnoticed.
    for (const std::string* text : {&variable.Name_, &variable.Text})
      if (std::optional<char32_t> bad = CharacterXmlCannotCarry(*text))
        throw TValueError(
            "Die Eingabe im Feld \"" + Printable(variable.Name_) + "\" enthält das Zeichen " +
            CharacterName(*bad) +
            ", das nicht an NAV gesendet werden kann. Bitte die Eingabe korrigieren.");
    pugi::xml_node item = AppendNamespacedElement(list, "Variable", kVariablesNamespace);
    AppendTextElement(item, "Name", variable.Name_);
    AppendTextElement(item, "Text", variable.Text);
  }
}

// A control's properties are written as repeated Property elements directly inside the Control,
// with no list element around them; ReadControls expects the same shape.
void AppendControls(pugi::xml_node aParent, const Controls& aControls) {
  pugi::xml_node list = AppendTextElement(aParent, "screens", {});
  for (const Control& control : aControls) {
    pugi::xml_node item = AppendNamespacedElement(list, "Control", kScreensNamespace);
    AppendTextElement(item, "Level", std::to_string(control.Level));
    AppendTextElement(item, "Name", control.Name_);
    AppendTextElement(item, "Type", control.Type_);
    AppendTextElement(item, "Caption", control.Caption);
    for (const Property_& property : control.Property_) {
      pugi::xml_node element = AppendTextElement(item, "Property", {});
      AppendTextElement(element, "Name", property.Name_);
      AppendTextElement(element, "Value", property.Value);
    }
  }
}

void AppendAudios(pugi::xml_node aParent, const Audios& aAudios) {
  pugi::xml_node list = AppendTextElement(aParent, "audios", {});
  for (const Audio& audio : aAudios) {
    pugi::xml_node item = AppendNamespacedElement(list, "Audio", kAudiosNamespace);
    AppendTextElement(item, "EntryNo", std::to_string(audio.EntryNo));
    AppendTextElement(item, "Speech", audio.Speech);
  }
}

// Reads one child of a record as text; numbers go through ElementInt32 instead.
std::string Field(pugi::xml_node aItem, std::string_view aName, std::string_view aNamespace) {
  return ElementText(ChildElement(aItem, aName, aNamespace));
}

// An in/out parameter of the answer; a parameter NAV left out reads as empty.
pugi::xml_node Parameter(const TSoapAnswer& aAnswer, std::string_view aName) {
  return ChildElement(aAnswer.Wrapper(), aName, kHandheldNamespace);
}

Apps ReadApps(pugi::xml_node aList) {
  Apps apps;
  for (pugi::xml_node item : ChildElements(aList, "App", kAppsNamespace))
    apps.push_back(App{Field(item, "Type", kAppsNamespace), Field(item, "Code", kAppsNamespace),
                       Field(item, "Description", kAppsNamespace)});
  return apps;
}

// Controls and their properties keep the order of the answer, which matters because properties are
// later applied in list order.
Controls ReadControls(pugi::xml_node aList) {
  Controls controls;
  for (pugi::xml_node item : ChildElements(aList, "Control", kScreensNamespace)) {
    Control control;
    control.Level = ElementInt32(ChildElement(item, "Level", kScreensNamespace));
    control.Name_ = Field(item, "Name", kScreensNamespace);
    control.Type_ = Field(item, "Type", kScreensNamespace);
    control.Caption = Field(item, "Caption", kScreensNamespace);
    for (pugi::xml_node property : ChildElements(item, "Property", kScreensNamespace)) {
      control.Property_.push_back(Property_{Field(property, "Name", kScreensNamespace),
                                            Field(property, "Value", kScreensNamespace)});
      // Stays at its default for a control without any Property element, which tells "none sent"
      // from a list that was received.
      control.PropertySpecified = true;
    }
    controls.push_back(std::move(control));
  }
  return controls;
}

Audios ReadAudios(pugi::xml_node aList) {
  Audios audios;
  for (pugi::xml_node item : ChildElements(aList, "Audio", kAudiosNamespace))
    audios.push_back(Audio{ElementInt32(ChildElement(item, "EntryNo", kAudiosNamespace)),
                           Field(item, "Speech", kAudiosNamespace)});
  return audios;
}

// NAV answered a call it must not run twice: an answer that is neither its result, nor its
// fault, nor a refusal of the request (a 4xx status, 503) leaves open whether NAV ran the call.
template <class TRead> void ReadAnswerOfUnrepeatable(TRead&& aRead) {
  // Errors are caught by reference and passed on with a bare throw, so the mark sits on the very
  // object the caller receives. A SOAP fault passes unmarked, as NAV has then stated its result.
  try {
    aRead();
  } catch (TParseError& error) {
    error.MarkOutcomeUnknown();
    throw;
  } catch (THttpError& error) {
    const int status = error.StatusCode();
    // A 404 or 503 leaves the error unmarked; a 500 without a fault, or a 200 whose status is
    // reported as an HTTP error, marks it.
    if (!((status >= 400 && status < 500) || status == 503))
      error.MarkOutcomeUnknown();
    throw;
  }
}

} // namespace

std::string HandheldSoapAction(std::string_view aOperation) {
  // The placeholder is part of the literal, so the search always finds it; "AppsGet" gives
  // "urn:microsoft-dynamics-schemas/codeunit/Handheld:AppsGet".
  std::string action = "urn:microsoft-dynamics-schemas/codeunit/Handheld:%operationName%";
  std::string_view placeholder = "%operationName%";
  action.replace(action.find(placeholder), placeholder.size(), aOperation);
  return action;
}

// The parameter is both sent and received: the caller passes a start value and finds the new
// identifier in it afterwards. On any exception it keeps the start value.
void Handheld_Port::SessionInit(std::string& sessionID) {
  TSoapRequest request("SessionInit", kHandheldNamespace);
  AppendTextElement(request.Wrapper(), "sessionID", sessionID);
  // The exchange runs outside the guard, which judges only answers that did arrive; an error
  // thrown by fCall itself passes through without a mark from here.
  const THttpAnswer reply = fCall(HandheldSoapAction("SessionInit"), request.Text());
  ReadAnswerOfUnrepeatable([&] {
    TSoapAnswer answer(reply, kHandheldNamespace);
    pugi::xml_node returned = Parameter(answer, "sessionID");
    // An absent element must not pass for an empty identifier. Thrown inside the guard, the error
    // is marked as outcome unknown, because NAV may have opened a session whose identifier is now
    // lost.
    if (!returned)
      throw TParseError("Die Antwort von NAV auf SessionInit enthält keine sessionID.");
    sessionID = ElementText(returned);
  });
}

void Handheld_Port::SessionClose(const std::string& sessionID) {
  TSoapRequest request("SessionClose", kHandheldNamespace);
  AppendTextElement(request.Wrapper(), "sessionID", sessionID);
  // There is no result to read, but the answer is still parsed so that an error raised while doing
  // so reaches the caller.
  TSoapAnswer answer(fCall(HandheldSoapAction("SessionClose"), request.Text()), kHandheldNamespace);
}

// The last four parameters are in/out. No guard is used here, so errors in reading the answer
// carry no outcome mark from this method.
void Handheld_Port::AppsGet(const std::string& sessionID, const std::string& groupCode, Apps& apps,
                            std::string& ownerGroupDesc, std::string& ownerGroupGroupCode,
                            std::string& standardAppCode) {
  TSoapRequest request("AppsGet", kHandheldNamespace);
  pugi::xml_node wrapper = request.Wrapper();
  AppendTextElement(wrapper, "sessionID", sessionID);
  AppendTextElement(wrapper, "groupCode", groupCode);
  AppendApps(wrapper, apps);
  AppendTextElement(wrapper, "ownerGroupDesc", ownerGroupDesc);
  AppendTextElement(wrapper, "ownerGroupGroupCode", ownerGroupGroupCode);
  AppendTextElement(wrapper, "standardAppCode", standardAppCode);
  TSoapAnswer answer(fCall(HandheldSoapAction("AppsGet"), request.Text()), kHandheldNamespace);
  // Everything is read into locals first and moved out together below; an exception while reading
  // leaves all four of the caller's values as they were.
  Apps received = ReadApps(Parameter(answer, "apps"));
  std::string desc = ElementText(Parameter(answer, "ownerGroupDesc"));
  std::string owner = ElementText(Parameter(answer, "ownerGroupGroupCode"));
  std::string standard = ElementText(Parameter(answer, "standardAppCode"));
  apps = std::move(received);
  ownerGroupDesc = std::move(desc);
  ownerGroupGroupCode = std::move(owner);
  standardAppCode = std::move(standard);
}

// Runs one app step. Screens and audios go out as the caller filled them and come back replaced,
// not appended to.
void Handheld_Port::AppRequest(const std::string& sessionID, const std::string& appCode,
                               const Variables& variables, Controls& screens, Audios& audios) {
  TSoapRequest request("AppRequest", kHandheldNamespace);
  pugi::xml_node wrapper = request.Wrapper();
  AppendTextElement(wrapper, "sessionID", sessionID);
  AppendTextElement(wrapper, "appCode", appCode);
  AppendVariables(wrapper, variables);
  AppendControls(wrapper, screens);
  AppendAudios(wrapper, audios);
  const THttpAnswer reply = fCall(HandheldSoapAction("AppRequest"), request.Text());
  ReadAnswerOfUnrepeatable([&] {
    TSoapAnswer answer(reply, kHandheldNamespace);
    // Both lists are read before either is handed over, so a malformed number in the audios cannot
    // leave new screens beside old audios.
    Controls receivedScreens = ReadControls(Parameter(answer, "screens"));
    Audios receivedAudios = ReadAudios(Parameter(answer, "audios"));
    screens = std::move(receivedScreens);
    audios = std::move(receivedAudios);
  });
}

} // namespace quillet::nav
