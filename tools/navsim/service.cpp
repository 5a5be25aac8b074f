/*
 * Answers HTTP requests the way NAV's SOAP services would, with the engine doing the actual
 * session and app work. Handle times and logs each call and turns exceptions into SOAP faults;
 * Answer settles endpoint, method, operation, credentials and faults on demand, in that order;
 * Dispatch then checks the XML strictly, calls the engine and builds the answer. A TCall travels
 * through all of them and collects what the next step and the log line need. Malformed XML is
 * reported by throwing, while refusals at the HTTP level are written straight into the response.
 * The count of given faults and the log mutex are shared by all calls.
 */
#include "service.h"

#include "nav/messages.h"
#include "text/ascii.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <thread>

namespace quillet::navsim {

namespace {

using nav::kHandheldNamespace;
using nav::kSoapEnvelopeNamespace;
using nav::kSystemServiceNamespace;

// A request NAV's web-service layer refuses before the codeunit runs.
class TBadRequest : public TNavFault {
public:
  // Handle treats this like any TNavFault; what differs is the fault code, which names the service
  // broker instead of the dialog exception that TNavFault uses by default.
  explicit TBadRequest(const std::string& aText) : TNavFault(aText, kFaultServiceBroker) {}
};

using text::EqualsIgnoringCase;
using text::StartsWithIgnoringCase;

// Replaces each "%" that two hex digits follow by that byte, so "A%20B" becomes "A B". An
// incomplete sequence such as "A%2" stays as it is, and "+" is not a blank here. The result is not
// scanned again: "%2541" gives "%41".
std::string PercentDecode(const std::string& aText) {
  std::string result;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] == '%' && i + 2 < aText.size() &&
        std::isxdigit(static_cast<unsigned char>(aText[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(aText[i + 2]))) {
      // Both digits have been checked, so stoi has something to convert and does not throw. The
      // loop's own step skips the percent sign, and the extra two skip the digits.
      result += static_cast<char>(std::stoi(aText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      result += aText[i];
    }
  }
  return result;
}

// Clients choose their own prefixes, so "soap:Body" and "s:Body" must both give "Body". The prefix
// is dropped here and the namespace is compared separately.
std::string LocalName(pugi::xml_node aNode) {
  std::string name = aNode.name();
  auto colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// pugixml treats xmlns declarations as ordinary attributes. The XPath function is what looks up
// the declaration that applies, also on the ancestors; without one the result is empty.
std::string NamespaceOf(pugi::xml_node aNode) {
  return pugi::xpath_query("namespace-uri()").evaluate_string(aNode);
}

// Comments and text between the elements are left out, so that positions in the result count
// elements only.
std::vector<pugi::xml_node> Elements(pugi::xml_node aParent) {
  std::vector<pugi::xml_node> result;
  for (pugi::xml_node child : aParent.children())
    if (child.type() == pugi::node_element)
      result.push_back(child);
  return result;
}

// Joins all text and CDATA pieces directly below the node, because a value may be split: "a", a
// CDATA section "b" and "c" give "abc". Text inside child elements is not included, and an empty
// element gives an empty string.
std::string TextOf(pugi::xml_node aNode) {
  std::string text;
  for (pugi::xml_node child : aNode.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
  return text;
}

// The element children of aParent must be exactly aNames, in this order, in aNamespace.
std::vector<pugi::xml_node> Expect(pugi::xml_node aParent, std::string_view aNamespace,
                                   const std::vector<std::string>& aNames,
                                   const std::string& aWhere) {
  std::vector<pugi::xml_node> children = Elements(aParent);
  for (std::size_t i = 0; i < aNames.size(); ++i) {
    // Must come before children[i] is read. A missing element is reported this way only at the end
    // of the list; if one is missing further up, its successor has moved into its place and the
    // check below reports that instead.
    if (i >= children.size())
      throw TBadRequest("Das Element " + aNames[i] + " fehlt in " + aWhere + ".");
    if (LocalName(children[i]) != aNames[i] || NamespaceOf(children[i]) != aNamespace)
      throw TBadRequest("In " + aWhere + " steht " + LocalName(children[i]) + " {" +
                        NamespaceOf(children[i]) + "} an der Stelle von " + aNames[i] + " {" +
                        std::string(aNamespace) + "}.");
  }
  // All expected names have matched by now, so the first surplus element sits at index
  // aNames.size(). With an empty aNames any child at all is refused.
  if (children.size() > aNames.size())
    throw TBadRequest("Unerwartetes Element " + LocalName(children[aNames.size()]) + " in " +
                      aWhere + ".");
  // The result has exactly as many entries as aNames, in the same order, which is why callers can
  // index it without checking.
  return children;
}

// The items of a list parameter, each checked field by field.
std::vector<std::vector<std::string>> Items(pugi::xml_node aList, const char* aItem,
                                            std::string_view aNamespace,
                                            const std::vector<std::string>& aFields) {
  // An empty list element is valid and gives no items.
  std::vector<std::vector<std::string>> items;
  for (pugi::xml_node item : Elements(aList)) {
    if (LocalName(item) != aItem || NamespaceOf(item) != aNamespace)
      throw TBadRequest("Der Parameter " + LocalName(aList) + " enthält " + LocalName(item) + " {" +
                        NamespaceOf(item) + "} statt " + aItem + " {" + std::string(aNamespace) +
                        "}.");
    std::vector<std::string> fields;
    for (pugi::xml_node field : Expect(item, aNamespace, aFields, aItem))
      fields.push_back(TextOf(field));
    items.push_back(std::move(fields));
  }
  return items;
}

// The element is written even for an empty text, so the receiver finds every field; it just has no
// text node then.
void AddText(pugi::xml_node aParent, const char* aName, const std::string& aText) {
  pugi::xml_node element = aParent.append_child(aName);
  if (!aText.empty())
    element.text().set(aText.c_str());
}

// The item's fields carry no prefix, so this default namespace covers them too. Without it they
// would fall into the namespace of the result wrapper.
pugi::xml_node AddItem(pugi::xml_node aList, const char* aName, std::string_view aNamespace) {
  pugi::xml_node item = aList.append_child(aName);
  item.append_attribute("xmlns") = std::string(aNamespace).c_str();
  return item;
}

// NAV's answer envelope: "Soap:" for SOAP, the result wrapper in the service's namespace as the
// default namespace, and every XMLport item declaring its own.
class TAnswer {
public:
  TAnswer(const std::string& aOperation, std::string_view aNamespace) {
    pugi::xml_node envelope = fDocument.append_child("Soap:Envelope");
    envelope.append_attribute("xmlns:Soap") = std::string(kSoapEnvelopeNamespace).c_str();
    pugi::xml_node body = envelope.append_child("Soap:Body");
    fResult = body.append_child((aOperation + "_Result").c_str());
    fResult.append_attribute("xmlns") = std::string(aNamespace).c_str();
  }
  // This is a handle into fDocument, not a copy: what callers append to it becomes part of the
  // answer, and it is valid only as long as this object.
  pugi::xml_node Result() const { return fResult; }
  // Raw format adds no line breaks or indentation between the elements.
  std::string Text() const {
    std::ostringstream out;
    fDocument.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
  }

private:
  pugi::xml_document fDocument;
  pugi::xml_node fResult;
};

std::string FaultEnvelope(const std::string& aCode, const std::string& aText) {
  pugi::xml_document document;
  pugi::xml_node envelope = document.append_child("s:Envelope");
  envelope.append_attribute("xmlns:s") = std::string(kSoapEnvelopeNamespace).c_str();
  pugi::xml_node fault = envelope.append_child("s:Body").append_child("s:Fault");
  pugi::xml_node code = fault.append_child("faultcode");
  // The fault codes start with "a:", and this declaration is what gives that prefix a meaning
  // inside the element's text.
  code.append_attribute("xmlns:a") = "urn:microsoft-dynamics-schemas/error";
  code.text().set(aCode.c_str());
  pugi::xml_node text = fault.append_child("faultstring");
  text.append_attribute("xml:lang") = "de-DE";
  text.text().set(aText.c_str());
  pugi::xml_node detail = fault.append_child("detail").append_child("string");
  detail.append_attribute("xmlns") = "http://schemas.microsoft.com/2003/10/Serialization/";
  detail.text().set(aText.c_str());
  std::ostringstream out;
  document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

void SendFault(http::TResponse& aResponse, const std::string& aCode, const std::string& aText) {
  // SOAP 1.1 over HTTP sends faults with status 500.
  aResponse.SetResponseNo(500);
  aResponse.ContentType = "text/xml; charset=utf-8";
  aResponse.ContentText = FaultEnvelope(aCode, aText);
}

void SendPlain(http::TResponse& aResponse, int aStatus, const std::string& aText) {
  aResponse.SetResponseNo(aStatus);
  aResponse.ContentType = "text/plain; charset=utf-8";
  aResponse.ContentText = aText;
}

} // namespace

// The "-" defaults are what the log shows for a call that was refused before the value was known.
struct TService::TCall {
  std::string Operation = "-";
  std::string Service; // "SystemService" or "Handheld"
  std::string Namespace;
  std::string User = "-";
  // Null until the credentials are accepted. Dispatch dereferences it unchecked, so Answer must
  // not get that far without setting it.
  const TUser* Account = nullptr;
  std::string Session = "-";
  // Starts with a blank, because the log puts it directly behind the status, as in "status=401
  // (challenge)".
  std::string Note;   // why the call was not served
  std::string Values; // an AppRequest's variables, "name=text" joined by "&"
};

TService::TService(TEngine& aEngine, TServiceOptions aOptions, const TAuthenticator& aAuthenticator)
    : fEngine(aEngine), fOptions(std::move(aOptions)), fAuthenticator(aAuthenticator) {}

void TService::Handle(const http::TRequest& aRequest, http::TResponse& aResponse,
                      TConnectionState& aConnection) {
  // Taken before Answer, so the logged time includes the configured latency.
  auto started = std::chrono::steady_clock::now();
  TCall call;
  // TNavFault is itself a std::exception, so its handler has to come first or its own fault code
  // would be lost.
  try {
    Answer(call, aRequest, aResponse, aConnection);
  } catch (const TNavFault& fault) {
    SendFault(aResponse, fault.Code(), fault.what());
  } catch (const std::exception& error) {
    SendFault(aResponse, kFaultServiceBroker, error.what());
  }
  // Outside the try block, so a call that ended in a fault is logged too, with the status the
  // handler has set.
  Log(call, aResponse.ResponseNo, std::chrono::steady_clock::now() - started);
}

void TService::Answer(TCall& aCall, const http::TRequest& aRequest, http::TResponse& aResponse,
                      TConnectionState& aConnection) {
  // Sleeps on the calling thread and before any check, so refused requests are delayed as well.
  if (fOptions.Latency.count() > 0)
    std::this_thread::sleep_for(fOptions.Latency);

  // Which endpoint: <base>SystemService or <base><company>/Codeunit/<service>.
  if (!StartsWithIgnoringCase(aRequest.URI, fOptions.BasePath))
    return SendPlain(aResponse, 404, "Not Found");
  std::string rest = aRequest.URI.substr(fOptions.BasePath.size());
  if (EqualsIgnoringCase(rest, "systemservice")) {
    aCall.Service = "SystemService";
    aCall.Namespace = kSystemServiceNamespace;
  } else {
    // For "My%20Co/Codeunit/Handheld" the first slash is at 7, the tail is "/Codeunit/Handheld"
    // and the company decodes to "My Co". Splitting before decoding keeps an encoded slash in a
    // company name from being taken for a separator.
    auto first = rest.find('/');
    std::string tail = first == std::string::npos ? std::string() : rest.substr(first);
    if (first == std::string::npos || !EqualsIgnoringCase(tail, "/Codeunit/" + fEngine.Service()))
      return SendPlain(aResponse, 404, "Not Found");
    std::string company = PercentDecode(rest.substr(0, first));
    if (!fEngine.KnowsCompany(company))
      return SendPlain(aResponse, 404, "Not Found");
    aCall.Service = fEngine.Service();
    aCall.Namespace = kHandheldNamespace;
  }
  // Checked after the endpoint, so an unknown path gets 404 whatever its method. HTTP wants the
  // Allow header with a 405.
  if (aRequest.Method != "POST") {
    aResponse.CustomHeaders.push_back("Allow: POST");
    return SendPlain(aResponse, 405, "Method Not Allowed");
  }

  std::string action = aRequest.Header("SOAPAction");
  // SOAPAction usually comes in quotes. The size check keeps a single quote character from
  // counting as both the opening and the closing one.
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
    action = action.substr(1, action.size() - 2);
  // Without this prefix the operation stays "-". No XML element can have that name, so Dispatch
  // later refuses the request as a mismatch between SOAPAction and body.
  std::string prefix = aCall.Namespace + ":";
  if (action.compare(0, prefix.size(), prefix) == 0)
    aCall.Operation = action.substr(prefix.size());

  // An empty FaultOperation matches every operation and a negative FaultCount means no limit; with
  // a count of 2 the first two matching calls are hit. The counter goes up only where a fault is
  // given, so a call that fails authentication does not use one up.
  bool faultApplies =
      fOptions.Fault != TFaultMode::None &&
      (fOptions.FaultOperation.empty() || fOptions.FaultOperation == aCall.Operation) &&
      (fOptions.FaultCount < 0 || fFaultsGiven < fOptions.FaultCount);
  // This fault comes before the credentials are looked at, so even a valid login or a connection
  // that is already authenticated gets the challenge.
  if (faultApplies && fOptions.Fault == TFaultMode::Unauthorized) {
    ++fFaultsGiven;
    aCall.Note = " (fault on demand)";
    fAuthenticator.Challenge(aResponse);
    return;
  }

  // On refusal Check has already written the answer, including any handshake step, so below only
  // the note is added.
  TAuthResult auth = fAuthenticator.Check(aRequest, aResponse, aConnection);
  // The Kerberos principal is used for the log only; the account lookup goes by auth.User.
  if (!auth.User.empty())
    aCall.User = auth.Principal.empty() ? auth.User : auth.Principal;
  if (!auth.Accepted) {
    aCall.Note = " (" + auth.Note + ")";
    return;
  }
  aCall.Account = fEngine.Authenticate(auth.User, auth.Password);
  if (!aCall.Account) {
    aCall.Note = " (refused)";
    fAuthenticator.Challenge(aResponse);
    return;
  }

  // The other faults hit only authenticated callers, and they return before Dispatch. The engine
  // has therefore not run the operation, also when the answer is dropped: no session or step has
  // changed.
  if (faultApplies) {
    ++fFaultsGiven;
    aCall.Note = " (fault on demand)";
    switch (fOptions.Fault) {
    case TFaultMode::DropAnswer:
      // Nothing is sent from here; the flag on the connection asks for it to be closed without an
      // answer.
      aConnection.DropWithoutAnswer = true;
      return;
    case TFaultMode::Http500:
      return SendPlain(aResponse, 500, "Internal Server Error");
    case TFaultMode::NotXml:
      // Status 200 with a body that is not XML: a client that looks only at the status would take
      // this for success.
      return SendPlain(aResponse, 200, "Der Dienst ist wegen Wartungsarbeiten nicht verfügbar.");
    case TFaultMode::SoapFault:
      return SendFault(aResponse, kFaultDialog, fOptions.FaultText);
    default:
      aCall.Note.clear();
      break;
    }
  }

  // Compares the beginning only, so "text/xml; charset=utf-8" passes.
  if (!StartsWithIgnoringCase(aRequest.Header("Content-Type"), "text/xml"))
    return SendPlain(aResponse, 415, "Unsupported Media Type");
  Dispatch(aCall, aRequest, aResponse);
}

void TService::Dispatch(TCall& aCall, const http::TRequest& aRequest, http::TResponse& aResponse) {
  // Owns all the nodes used below; the xml_node values are handles into it and end with it.
  pugi::xml_document document;
  // NAV keeps a value of nothing but blanks as it was sent.
  if (!document.load_buffer(aRequest.Body.data(), aRequest.Body.size(),
                            pugi::parse_default | pugi::parse_ws_pcdata_single))
    throw TBadRequest("Die Anfrage ist kein gültiges XML.");
  pugi::xml_node envelope = document.document_element();
  if (LocalName(envelope) != "Envelope" || NamespaceOf(envelope) != kSoapEnvelopeNamespace)
    throw TBadRequest("Die Anfrage ist kein SOAP-1.1-Umschlag.");
  std::vector<pugi::xml_node> parts = Elements(envelope);
  // Searched for rather than expected first, because a SOAP Header may stand before the Body.
  auto body = std::find_if(parts.begin(), parts.end(), [](pugi::xml_node n) {
    return LocalName(n) == "Body" && NamespaceOf(n) == kSoapEnvelopeNamespace;
  });
  if (body == parts.end())
    throw TBadRequest("Die Anfrage hat keinen SOAP-Body.");
  std::vector<pugi::xml_node> wrappers = Elements(*body);
  if (wrappers.size() != 1)
    throw TBadRequest("Der SOAP-Body muss genau ein Element enthalten.");
  pugi::xml_node wrapper = wrappers.front();
  // The operation is named twice, in SOAPAction and by the body's element, and both must agree in
  // name and namespace. From here on op can be relied on for the choice below.
  if (LocalName(wrapper) != aCall.Operation || NamespaceOf(wrapper) != aCall.Namespace)
    throw TBadRequest("Die SOAPAction \"" + aRequest.Header("SOAPAction") +
                      "\" passt nicht zum Element " + LocalName(wrapper) + " {" +
                      NamespaceOf(wrapper) + "}.");
  const std::string& op = aCall.Operation;
  const TUser& user = *aCall.Account;

  if (aCall.Service == "SystemService") {
    if (op != "Companies")
      throw TBadRequest("Die Methode " + op + " ist im Dienst SystemService nicht vorhanden.");
    // No names are expected, so a Companies request with any parameter is refused.
    Expect(wrapper, aCall.Namespace, {}, op);
    TAnswer answer(op, aCall.Namespace);
    for (const std::string& company : fEngine.Companies())
      AddText(answer.Result(), "return_value", company);
    aResponse.ContentType = "text/xml; charset=utf-8";
    aResponse.ContentText = answer.Text();
    return;
  }

  // Filled step by step, but copied into the response only at the end. If something throws in
  // between, the half-built answer is simply dropped and the fault takes its place.
  TAnswer answer(op, aCall.Namespace);
  pugi::xml_node result = answer.Result();
  if (op == "SessionInit") {
    // The element has to be there, but its value is not read; the engine supplies the ID.
    Expect(wrapper, aCall.Namespace, {"sessionID"}, op);
    aCall.Session = fEngine.SessionInit(user);
    AddText(result, "sessionID", aCall.Session);
  } else if (op == "SessionClose") {
    auto p = Expect(wrapper, aCall.Namespace, {"sessionID"}, op);
    // Stored before the engine is called, so the log line names the session even when the engine
    // answers with a fault. The other operations do the same.
    aCall.Session = TextOf(p[0]);
    fEngine.SessionClose(user, aCall.Session);
  } else if (op == "AppsGet") {
    auto p = Expect(wrapper, aCall.Namespace,
                    {"sessionID", "groupCode", "apps", "ownerGroupDesc", "ownerGroupGroupCode",
                     "standardAppCode"},
                    op);
    // Called for its checks alone. The list belongs to the answer, yet the request must carry it
    // too, and whatever items it holds must be well formed.
    Items(p[2], "App", nav::kAppsNamespace, {"Type", "Code", "Description"});
    aCall.Session = TextOf(p[0]);
    TAppsAnswer apps = fEngine.AppsGet(user, aCall.Session, TextOf(p[1]));
    pugi::xml_node list = result.append_child("apps");
    for (const nav::App& app : apps.Apps) {
      pugi::xml_node item = AddItem(list, "App", nav::kAppsNamespace);
      AddText(item, "Type", app.Type_);
      AddText(item, "Code", app.Code);
      AddText(item, "Description", app.Description);
    }
    AddText(result, "ownerGroupDesc", apps.OwnerGroupDesc);
    AddText(result, "ownerGroupGroupCode", apps.OwnerGroupGroupCode);
    AddText(result, "standardAppCode", apps.StandardAppCode);
  } else if (op == "AppRequest") {
    auto p = Expect(wrapper, aCall.Namespace,
                    {"sessionID", "appCode", "variables", "screens", "audios"}, op);
    nav::Variables variables;
    for (auto& fields : Items(p[2], "Variable", nav::kVariablesNamespace, {"Name", "Text"}))
      variables.push_back(nav::Variable{fields[0], fields[1]});
    Items(p[4], "Audio", nav::kAudiosNamespace, {"EntryNo", "Speech"});
    // Screens sent by the client are checked by element name and namespace only, not field by
    // field like the other lists.
    for (pugi::xml_node item : Elements(p[3]))
      if (LocalName(item) != "Control" || NamespaceOf(item) != nav::kScreensNamespace)
        throw TBadRequest("Der Parameter screens enthält " + LocalName(item) + " statt Control.");
    aCall.Session = TextOf(p[0]);
    // Gives "Item=4711&Qty=3" for two variables. Nothing is escaped, so this is for reading in the
    // log and not for splitting again. It is filled before the engine runs, so a step that fails
    // shows its values too.
    for (const nav::Variable& variable : variables)
      aCall.Values += (aCall.Values.empty() ? "" : "&") + variable.Name_ + "=" + variable.Text;
    // All parts of the request have been checked by now, so a malformed one cannot move the
    // session on.
    TStepAnswer step = fEngine.AppRequest(user, aCall.Session, TextOf(p[1]), variables);
    pugi::xml_node screens = result.append_child("screens");
    for (const nav::Control& control : step.Screens) {
      pugi::xml_node item = AddItem(screens, "Control", nav::kScreensNamespace);
      AddText(item, "Level", std::to_string(control.Level));
      AddText(item, "Name", control.Name_);
      AddText(item, "Type", control.Type_);
      AddText(item, "Caption", control.Caption);
      // Properties are repeated directly below the Control, without a list element around them,
      // and share its namespace.
      for (const nav::Property_& property : control.Property_) {
        pugi::xml_node element = item.append_child("Property");
        AddText(element, "Name", property.Name_);
        AddText(element, "Value", property.Value);
      }
    }
    pugi::xml_node audios = result.append_child("audios");
    for (const nav::Audio& audio : step.Audios) {
      pugi::xml_node item = AddItem(audios, "Audio", nav::kAudiosNamespace);
      AddText(item, "EntryNo", std::to_string(audio.EntryNo));
      AddText(item, "Speech", audio.Speech);
    }
  } else {
    throw TBadRequest("Die Methode " + op + " ist im Dienst " + aCall.Service +
                      " nicht vorhanden.");
  }
  aResponse.ContentType = "text/xml; charset=utf-8";
  aResponse.ContentText = answer.Text();
}

namespace {

// Texts from the request go into the log without control characters (no forged lines).
std::string Printable(const std::string& aText) {
  // Cuts at 200 bytes, not characters, so a UTF-8 character at the limit may be split.
  std::string result = aText.substr(0, 200);
  // The cast matters where char is signed: UTF-8 bytes would be negative there, count as below
  // 0x20 and turn into question marks.
  for (char& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return result.empty() ? "-" : result;
}

} // namespace

void TService::Log(const TCall& aCall, int aStatus, std::chrono::steady_clock::duration aTook) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(aTook).count();
  // Calls on several connections log at the same time; the lock keeps their lines apart.
  std::lock_guard lock(fLogMutex);
  // A step's values come last, so that a test can tell every booking apart.
  std::fprintf(stderr, "navsim: %s user=%s session=%s status=%d%s %lld ms%s%s\n",
               Printable(aCall.Operation).c_str(), Printable(aCall.User).c_str(),
               Printable(aCall.Session).c_str(), aStatus, aCall.Note.c_str(),
               static_cast<long long>(ms), aCall.Values.empty() ? "" : " values=",
               aCall.Values.empty() ? "" : Printable(aCall.Values).c_str());
}

} // namespace quillet::navsim
