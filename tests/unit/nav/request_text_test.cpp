// The request envelopes are written as text without a document tree; they must stay byte for
// byte what pugixml wrote from a tree before (NAV has been reading those). The tree-built
// reference here is that earlier writer: the same elements, saved raw as UTF-8, every carriage
// return then made a reference.
#include "envelope_capture.h"
#include "nav/handheld.h"
#include "nav/messages.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace quillet::nav {
namespace {

using test::TCapture;

// Any well-formed answer: only the request matters here.
const char* kAnswer = R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>)"
                      R"(<X_Result xmlns="urn:microsoft-dynamics-schemas/codeunit/Handheld"/>)"
                      R"(</s:Body></s:Envelope>)";

// Collects the saved document in memory. The carriage return is replaced byte by byte, which works
// in UTF-8 because the byte 0x0D is never part of a longer sequence.
class TTreeWriter final : public pugi::xml_writer {
public:
  // pugixml may deliver one document in several pieces, so this appends and never starts over. A
  // writer therefore serves one save only.
  void write(const void* aData, std::size_t aSize) override {
    for (std::size_t i = 0; i < aSize; ++i) {
      const char c = static_cast<const char*>(aData)[i];
      if (c == '\r')
        fText += "&#13;";
      else
        fText += c;
    }
  }
  std::string fText;
};

// Leaves an element with empty text without a text child, so that it is saved like an element that
// never had one. The text is passed as a C string and would end at a NUL; the values compared here
// hold none.
pugi::xml_node Text(pugi::xml_node aParent, const char* aName, const std::string& aText) {
  pugi::xml_node element = aParent.append_child(aName);
  if (!aText.empty())
    element.text().set(aText.c_str());
  // Returned so that callers can also use this with an empty text to open a list element and then
  // fill it.
  return element;
}

// Declares the namespace as the default one on the element itself, so children added below it
// belong to it without a prefix or an attribute of their own.
pugi::xml_node Namespaced(pugi::xml_node aParent, const char* aName, std::string_view aNamespace) {
  pugi::xml_node element = aParent.append_child(aName);
  // The copy supplies the terminating NUL that a string_view does not promise. pugixml keeps its
  // own copy of the value, so the temporary may go.
  element.append_attribute("xmlns") = std::string(aNamespace).c_str();
  return element;
}

// The wrapper of an operation in a tree-built envelope; Save gives its text.
struct TTreeEnvelope {
  // Owns the nodes. Wrapper is only a handle into this document and is valid no longer than it.
  pugi::xml_document Document;
  pugi::xml_node Wrapper;

  explicit TTreeEnvelope(const char* aOperation) {
    // With a declaration node of its own the document is saved with this one, encoding included,
    // instead of the default declaration pugixml would put in front. Attributes are saved in the
    // order they are appended, which counts in a comparison byte for byte.
    pugi::xml_node declaration = Document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node envelope = Document.append_child("soap:Envelope");
    envelope.append_attribute("xmlns:soap") = std::string(kSoapEnvelopeNamespace).c_str();
    // Parameters added to the wrapper take this default namespace; the items of the lists replace
    // it with their own.
    Wrapper = Namespaced(envelope.append_child("soap:Body"), aOperation, kHandheldNamespace);
  }
  std::string Save() const {
    TTreeWriter writer;
    // Raw format adds no indentation and no line breaks, either of which would make the comparison
    // fail.
    Document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.fText;
  }
};

// Builds the expected text of an AppRequest. The order of the calls is the order of the elements,
// and the three list elements are written even when their lists are empty.
std::string TreeAppRequest(const std::string& aSession, const std::string& aApp,
                           const Variables& aVariables, const Controls& aControls,
                           const Audios& aAudios) {
  TTreeEnvelope envelope("AppRequest");
  Text(envelope.Wrapper, "sessionID", aSession);
  Text(envelope.Wrapper, "appCode", aApp);
  pugi::xml_node variables = Text(envelope.Wrapper, "variables", {});
  for (const Variable& variable : aVariables) {
    pugi::xml_node item = Namespaced(variables, "Variable", kVariablesNamespace);
    Text(item, "Name", variable.Name_);
    Text(item, "Text", variable.Text);
  }
  pugi::xml_node screens = Text(envelope.Wrapper, "screens", {});
  for (const Control& control : aControls) {
    pugi::xml_node item = Namespaced(screens, "Control", kScreensNamespace);
    Text(item, "Level", std::to_string(control.Level));
    Text(item, "Name", control.Name_);
    Text(item, "Type", control.Type_);
    Text(item, "Caption", control.Caption);
    // Properties stand directly in the Control after its Caption, with no list element around
    // them. The flag that the test sets last in a Control has no element here.
    for (const Property_& property : control.Property_) {
      pugi::xml_node element = Text(item, "Property", {});
      Text(element, "Name", property.Name_);
      Text(element, "Value", property.Value);
    }
  }
  pugi::xml_node audios = Text(envelope.Wrapper, "audios", {});
  for (const Audio& audio : aAudios) {
    pugi::xml_node item = Namespaced(audios, "Audio", kAudiosNamespace);
    Text(item, "EntryNo", std::to_string(audio.EntryNo));
    Text(item, "Speech", audio.Speech);
  }
  return envelope.Save();
}

// aValue goes into the session, the group and the three texts after the list alike, because the
// test passes one value for all of them.
std::string TreeAppsGet(const std::string& aValue, const Apps& aApps) {
  TTreeEnvelope envelope("AppsGet");
  Text(envelope.Wrapper, "sessionID", aValue);
  Text(envelope.Wrapper, "groupCode", aValue);
  pugi::xml_node list = Text(envelope.Wrapper, "apps", {});
  for (const App& app : aApps) {
    pugi::xml_node item = Namespaced(list, "App", kAppsNamespace);
    Text(item, "Type", app.Type_);
    Text(item, "Code", app.Code);
    Text(item, "Description", app.Description);
  }
  for (const char* name : {"ownerGroupDesc", "ownerGroupGroupCode", "standardAppCode"})
    Text(envelope.Wrapper, name, aValue);
  return envelope.Save();
}

// Values XML can carry that need care: markup characters, references that must not be taken
// for markup, quotes, blanks, line ends, the GS1 group separator, UTF-8 and bytes that are not.
const std::vector<std::string> kValues = {
    "",
    " ",
    "  x  ",
    "&",
    "<",
    ">",
    "<&>",
    "]]>",
    "&amp;&#13;&lt;",
    "\"'",
    "a\rb",
    "\r\n\r",
    "\t\n",
    "\r",
    "]C1010401234567890\x1D"
    "10ABC\x1D",
    "\xC3\xBC\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\xA6",
    "\xEF\xBF\xBD\xEF\xBF\xBC",
    "\xC3",
    "\xFF\xFE\x80",
    "</Text><Text>x",
    std::string(3000, '<') + std::string(3000, 'x') + "\r&",
};

// Compares both writers for values that need escaping, first with empty lists, then with variables
// only, then with all lists filled.
TEST(RequestText, AppRequestIsWhatTheDocumentTreeWrote) {
  for (const std::string& value : kValues) {
    // The value in every place a value can go, with empty and filled lists.
    const Variables variables{{value, value}, {"ok", ""}, {"", ""}, {"menge", value}};
    // The levels cover a negative number and zero, the properties an empty list and a filled one,
    // including a property whose name and value are both empty.
    const Controls controls{
        Control{-7, value, "Text", value, {}, false},
        Control{0, "n", value, "", {{value, value}, {"", ""}, {"Default", value}}, true}};
    // Entry numbers at zero, below it and at the largest signed 32-bit value must come out as
    // std::to_string writes them.
    const Audios audios{{0, value}, {-12, ""}, {2147483647, value}};
    struct TCase {
      Variables V;
      Controls C;
      Audios A;
    } cases[] = {{{}, {}, {}}, {variables, {}, {}}, {variables, controls, audios}};
    for (const TCase& c : cases) {
      TCapture capture;
      capture.Answer.Body = kAnswer;
      // The call works on copies, so the expected text is built from the unchanged lists whatever
      // the call does to its arguments.
      Controls screens = c.C;
      Audios spoken = c.A;
      Handheld_Port(capture.Call()).AppRequest(value, value, c.V, screens, spoken);
      EXPECT_EQ(capture.Envelope, TreeAppRequest(value, value, c.V, c.C, c.A))
          << "value: " << value;
    }
  }
}

TEST(RequestText, AppsGetIsWhatTheDocumentTreeWrote) {
  for (const std::string& value : kValues)
    for (const Apps& apps : {Apps{}, Apps{{value, value, value}, {"App", "", "Z"}}}) {
      TCapture capture;
      capture.Answer.Body = kAnswer;
      Apps sent = apps;
      // Three variables of their own, since the call may write to them; value stays as it was for
      // the expected text.
      std::string desc = value, owner = value, standard = value;
      Handheld_Port(capture.Call()).AppsGet(value, value, sent, desc, owner, standard);
      EXPECT_EQ(capture.Envelope, TreeAppsGet(value, apps)) << "value: " << value;
    }
}

} // namespace
} // namespace quillet::nav
