#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// SOAP 1.1 document/literal envelopes as NAV speaks them: writing a request with its wrapper
// element, and reading an answer whatever namespace prefixes NAV chose.
namespace quillet::nav {

// NAV's HTTP answer to one call.
struct THttpAnswer {
  THttpAnswer() = default;
  THttpAnswer(long aStatus, std::string aBody, std::string aURL = {}, std::string aLocation = {})
      : Status(aStatus), Body(std::move(aBody)), URL(std::move(aURL)),
        Location(std::move(aLocation)) {}

  long Status = 0;
  std::string Body;
  std::string URL;      // where the call went, for the log
  std::string Location; // of a redirect, which is not followed
};

// Carries one call to NAV: given the SOAPAction value and the envelope, returns NAV's answer.
// Throws THttpError when no answer came at all.
using TSoapCall =
    std::function<THttpAnswer(const std::string& aSoapAction, const std::string& aEnvelope)>;

// A request envelope whose body holds one wrapper element in the service's namespace, written
// straight into its text as it is built: no document tree is made for a request. Texts are
// escaped as XML needs them: "&", "<" and ">" as entities, a carriage return as "&#13;" (written
// raw, an XML reader would turn it into a line feed), other control characters as decimal
// references ("&#29;"); an element without content is written as "<name/>".
class TSoapRequest {
public:
  TSoapRequest(std::string_view aOperation, std::string_view aServiceNamespace);
  TSoapRequest(const TSoapRequest&) = delete;
  TSoapRequest& operator=(const TSoapRequest&) = delete;

  // Opens an element inside the one opened last (the wrapper at first); with a namespace it
  // declares that as its default namespace, else it takes the nearest one above it.
  void Open(std::string_view aName, std::string_view aNamespace = {});
  // Closes the element opened last.
  void Close();
  // Adds <aName>aText</aName> inside the element opened last. Throws TValueError for a text XML
  // cannot carry.
  void AddText(std::string_view aName, std::string_view aText);
  // The whole envelope as UTF-8 text with its XML declaration; closes what is still open, the
  // wrapper included. The request is spent afterwards.
  std::string Finish();

private:
  // Ends the start tag of the element opened last once it gets content.
  void EndStartTag();

  std::string fText;
  std::vector<std::string> fOpen; // the names of the open elements, the wrapper first
  bool fStartTagOpen = false;
};

// The first character of aText that XML 1.0 cannot carry (control characters other than tab,
// line feed and carriage return; U+FFFE, U+FFFF), or nothing. The group separator 0x1D of GS1
// barcodes is let through: scanners send it inside values, and it goes out as the reference
// "&#29;" as it always has.
std::optional<char32_t> CharacterXmlCannotCarry(std::string_view aText);
// "0x00" for control characters, "U+FFFE" beyond.
std::string CharacterName(char32_t aCharacter);

// NAV's answer, checked: a SOAP fault raises TRemoteError with NAV's fault text, any other
// status that is not success raises THttpError with that status, an answer that is not a SOAP
// envelope with a body raises TParseError. Wrapper() is the single element inside the body,
// which must be in aServiceNamespace.
class TSoapAnswer {
public:
  TSoapAnswer(const THttpAnswer& aAnswer, std::string_view aServiceNamespace);
  TSoapAnswer(const TSoapAnswer&) = delete;
  TSoapAnswer& operator=(const TSoapAnswer&) = delete;

  pugi::xml_node Wrapper() const { return fWrapper; }

private:
  pugi::xml_document fDocument;
  pugi::xml_node fWrapper;
};

// Whether aNode is an element with this local name in this namespace.
bool IsElementNamed(pugi::xml_node aNode, std::string_view aLocalName, std::string_view aNamespace);
// Calls aVisit(child) for each element child of aParent with this local name in this namespace,
// in document order, without collecting them first.
template <class TVisit>
void ForEachChildElement(pugi::xml_node aParent, std::string_view aLocalName,
                         std::string_view aNamespace, TVisit&& aVisit) {
  for (pugi::xml_node child : aParent.children())
    if (IsElementNamed(child, aLocalName, aNamespace))
      aVisit(child);
}
// The element children of aParent with this local name in this namespace, in document order.
std::vector<pugi::xml_node> ChildElements(pugi::xml_node aParent, std::string_view aLocalName,
                                          std::string_view aNamespace);
// The first such child, or an empty node.
pugi::xml_node ChildElement(pugi::xml_node aParent, std::string_view aLocalName,
                            std::string_view aNamespace);
// The element's text (all its text and CDATA children); empty for an empty node.
std::string ElementText(pugi::xml_node aElement);
// The element's text read as a decimal 32-bit integer; a missing or empty element gives 0,
// anything else that is not such a number raises TParseError.
std::int32_t ElementInt32(pugi::xml_node aElement);

} // namespace quillet::nav
