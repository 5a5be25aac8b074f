/*
 * Writes SOAP requests as text and turns HTTP answers into a parsed wrapper element or an
 * exception. TSoapRequest appends to a single string: its constructor opens envelope, body and
 * operation, Open, AddText and Close add the content, and Finish ends what is still open and gives
 * the text away. TSoapAnswer parses the body into its own document, sorts out HTTP errors, faults
 * and unexpected elements, and keeps the remaining element in fWrapper. The functions after it
 * read fields by local name and namespace, whatever prefix the answer uses.
 */
#include "nav/soap.h"

#include "nav/errors.h"
#include "nav/messages.h"

#include <charconv>
#include <cstdio>

namespace quillet::nav {

namespace {

constexpr const char* kEnvelopePrefix = "soap";

bool StartsWith(std::string_view aText, std::string_view aStart) {
  // substr shortens the count to what is there, so a text shorter than aStart simply compares
  // unequal.
  return aText.substr(0, aStart.size()) == aStart;
}

// pugixml knows no namespaces: an element's namespace is the nearest declaration, on itself or
// an ancestor, of its prefix ("xmlns:p"), or of the default namespace ("xmlns") when it has no
// prefix; none is the empty namespace. The same resolution as XPath's namespace-uri(), without
// compiling a query for every lookup.
std::string_view NamespaceView(pugi::xml_node aElement) {
  const std::string_view name = aElement.name();
  const std::size_t colon = name.find(':');
  const bool prefixed = colon != std::string_view::npos;
  const std::string_view prefix = prefixed ? name.substr(0, colon) : std::string_view();
  // Goes from the element outwards, so the innermost declaration wins. "soap:Body" needs an
  // "xmlns:soap", "Body" a plain "xmlns".
  for (pugi::xml_node node = aElement; node; node = node.parent()) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view attributeName = attribute.name();
      if (!StartsWith(attributeName, "xmlns"))
        continue;
      const std::string_view rest = attributeName.substr(5);
      // What follows "xmlns" has to match in full: for the prefix "soap", ":soap" fits and
      // ":soap12" does not.
      if (prefixed ? (!rest.empty() && rest[0] == ':' && rest.substr(1) == prefix) : rest.empty())
        return attribute.value();
    }
  }
  return {};
}

// The view points into the document's memory and must not outlive it; LocalName gives a copy for
// other uses.
std::string_view LocalNameView(pugi::xml_node aElement) {
  const std::string_view name = aElement.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node aElement) {
  return std::string(NamespaceView(aElement));
}

std::string LocalName(pugi::xml_node aElement) {
  return std::string(LocalNameView(aElement));
}

// The start of an answer on one line of the log.
std::string Excerpt(const std::string& aText) {
  constexpr std::size_t kMax = 200;
  // Control characters become blanks below, so line breaks in an answer cannot spread it over
  // several lines.
  std::string excerpt = aText.size() <= kMax ? aText : aText.substr(0, kMax) + "...";
  for (char& c : excerpt)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = ' ';
  return excerpt;
}

// The single element child of the SOAP body, or throws TParseError.
pugi::xml_node BodyContent(const pugi::xml_document& aDocument) {
  // A document without a root gives a null node here; its empty name fails the next check, so it
  // is reported as no envelope.
  pugi::xml_node envelope = aDocument.document_element();
  if (LocalName(envelope) != "Envelope" || NamespaceOf(envelope) != kSoapEnvelopeNamespace)
    throw TParseError("Die Antwort von NAV ist kein SOAP-Umschlag.");
  pugi::xml_node body = ChildElement(envelope, "Body", kSoapEnvelopeNamespace);
  if (!body)
    throw TParseError("Die Antwort von NAV hat keinen SOAP-Body.");
  pugi::xml_node content;
  for (pugi::xml_node child : body.children()) {
    if (child.type() != pugi::node_element)
      continue;
    if (content)
      throw TParseError("Der SOAP-Body der Antwort von NAV enthält mehr als ein Element.");
    content = child;
  }
  if (!content)
    throw TParseError("Der SOAP-Body der Antwort von NAV ist leer.");
  return content;
}

// What an administrator most likely has to look at for a status.
std::string StatusHint(long aStatus) {
  switch (aStatus) {
  case 401:
    return " (Anmeldung abgelehnt)";
  case 404:
    return " (Webdienst oder Mandant nicht gefunden)";
  // Seen only when a 500 answer held no readable fault, since TSoapAnswer raises a fault before it
  // asks for a hint.
  case 500:
    return " (interner Fehler ohne SOAP-Fehlermeldung)";
  case 301:
  case 302:
  case 303:
  case 307:
  case 308:
    return " (Weiterleitung, der Quillet nicht folgt: NAVWebserviceURI auf die Adresse des "
           "NAV-Dienstes stellen)";
  case 503:
    return " (Dienst nicht verfügbar)";
  default:
    return {};
  }
}

// Where the answer came from and aMore, in brackets for the log; nothing when neither is known.
std::string LogDetail(const THttpAnswer& aAnswer, const std::string& aMore) {
  std::string detail = aAnswer.URL;
  // With both parts known the result is "(URL: more)"; the colon is left out when there is no URL.
  if (!aMore.empty())
    detail += (detail.empty() ? "" : ": ") + aMore;
  return detail.empty() ? std::string() : "(" + detail + ")";
}

bool IsFault(pugi::xml_node aElement) {
  return LocalName(aElement) == "Fault" && NamespaceOf(aElement) == kSoapEnvelopeNamespace;
}

// faultcode and faultstring are unqualified in SOAP 1.1; found by local name only.
std::string FaultPart(pugi::xml_node aFault, std::string_view aLocalName) {
  for (pugi::xml_node child : aFault.children())
    if (child.type() == pugi::node_element && LocalName(child) == aLocalName)
      return ElementText(child);
  return {};
}

[[noreturn]] void RaiseFault(pugi::xml_node aFault) {
  // FaultPart gives an empty string for a missing part, so a fault without a faultstring gets the
  // substitute text below.
  std::string code = FaultPart(aFault, "faultcode");
  std::string text = FaultPart(aFault, "faultstring");
  // A text of blanks would show the terminal nothing at all.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    text = "NAV meldet einen Fehler ohne Text (" + code + ").";
  throw TRemoteError(text, code);
}

} // namespace

namespace {

// Appends aText escaped for element content, or with aAttribute for an attribute value in
// double quotes.
void AppendEscaped(std::string& aOut, std::string_view aText, bool aAttribute = false) {
  // The first byte not yet copied. Plain text is appended in runs: for "a<b" the loop appends "a"
  // and "&lt;" and sets start to 2, and the line after the loop adds "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const auto c = static_cast<unsigned char>(aText[i]);
    const char* entity = nullptr;
    // Declared outside the branch that fills it, because entity still points to it when it is
    // appended below.
    char reference[6];
    if (c == '&')
      entity = "&amp;";
    else if (c == '<')
      entity = "&lt;";
    else if (c == '>')
      entity = "&gt;";
    else if (c == '"' && aAttribute)
      entity = "&quot;";
    else if (c < 0x20 && (aAttribute || (c != '\t' && c != '\n'))) {
      // A decimal reference of two digits: every such character is below 32.
      reference[0] = '&';
      // A carriage return becomes "&#13;", since a parser would turn a raw one into a line feed.
      // Tab and line feed need a reference only in attributes, where they would be read as blanks.
      // Values below 10 get a leading zero, as in "&#09;".
      reference[1] = '#';
      reference[2] = static_cast<char>('0' + c / 10);
      reference[3] = static_cast<char>('0' + c % 10);
      reference[4] = ';';
      reference[5] = '\0';
      entity = reference;
    } else {
      continue;
    }
    aOut.append(aText, start, i - start);
    aOut += entity;
    start = i + 1;
  }
  aOut.append(aText, start);
}

} // namespace

TSoapRequest::TSoapRequest(std::string_view aOperation, std::string_view aServiceNamespace) {
  fText.reserve(2048);
  fOpen.reserve(8);
  fText += R"(<?xml version="1.0" encoding="utf-8"?><)";
  fText += kEnvelopePrefix;
  fText += ":Envelope xmlns:";
  fText += kEnvelopePrefix;
  fText += "=\"";
  AppendEscaped(fText, kSoapEnvelopeNamespace, true);
  fText += "\"><";
  fText += kEnvelopePrefix;
  fText += ":Body>";
  // The operation goes onto the fOpen stack like any other element. Envelope and body do not,
  // which is why Finish writes their end tags itself.
  Open(aOperation, aServiceNamespace);
}

// A start tag waits for its '>' until content follows, so that Close can still turn it into an
// empty element. Whatever writes content has to call this first.
void TSoapRequest::EndStartTag() {
  if (fStartTagOpen)
    fText += '>';
  fStartTagOpen = false;
}

void TSoapRequest::Open(std::string_view aName, std::string_view aNamespace) {
  EndStartTag();
  fText += '<';
  // Names are written unescaped, here and in AddText, so they have to be valid XML names.
  fText += aName;
  // Without a namespace of its own the element takes the default one of the element around it.
  if (!aNamespace.empty()) {
    fText += " xmlns=\"";
    AppendEscaped(fText, aNamespace, true);
    fText += '"';
  }
  fOpen.emplace_back(aName);
  fStartTagOpen = true;
}

// Needs an open element: back and pop_back on an empty stack are undefined. Finish ensures this
// through its loop condition.
void TSoapRequest::Close() {
  if (fStartTagOpen) {
    fText += "/>";
    fStartTagOpen = false;
  } else {
    fText += "</";
    fText += fOpen.back();
    fText += '>';
  }
  fOpen.pop_back();
}

void TSoapRequest::AddText(std::string_view aName, std::string_view aText) {
  // Checked before anything is written, so a refused value leaves the request as it was.
  if (std::optional<char32_t> bad = CharacterXmlCannotCarry(aText))
    throw TValueError("Ein Wert enthält das Zeichen " + CharacterName(*bad) +
                      ", das nicht an NAV gesendet werden kann.");
  EndStartTag();
  fText += '<';
  fText += aName;
  // The element is complete at once and never enters fOpen, so no Close belongs to it.
  if (aText.empty()) {
    fText += "/>";
    return;
  }
  fText += '>';
  AppendEscaped(fText, aText);
  fText += "</";
  fText += aName;
  fText += '>';
}

// To be called once, at the end: the text is moved out, and the request is not set up again.
std::string TSoapRequest::Finish() {
  while (!fOpen.empty())
    Close();
  fText += "</";
  fText += kEnvelopePrefix;
  fText += ":Body></";
  fText += kEnvelopePrefix;
  fText += ":Envelope>";
  return std::move(fText);
}

std::optional<char32_t> CharacterXmlCannotCarry(std::string_view aText) {
  constexpr char kGroupSeparator = 0x1D;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(aText[i]);
    // The group separator is let through; AppendEscaped writes it as "&#29;".
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != kGroupSeparator)
      return c;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
    if (c == 0xEF && i + 2 < aText.size() && static_cast<unsigned char>(aText[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(aText[i + 2]) & 0xFE) == 0xBE)
      return static_cast<unsigned char>(aText[i + 2]) == 0xBE ? U'\uFFFE' : U'\uFFFF';
  }
  return std::nullopt;
}

std::string CharacterName(char32_t aCharacter) {
  char text[16];
  // 0x01 gives "0x01" and U+FFFE gives "U+FFFE". Even eight hexadecimal digits after "U+" fit the
  // buffer.
  std::snprintf(text, sizeof text, aCharacter > 0xFF ? "U+%04X" : "0x%02X",
                static_cast<unsigned>(aCharacter));
  return text;
}

TSoapAnswer::TSoapAnswer(const THttpAnswer& aAnswer, std::string_view aServiceNamespace) {
  bool success = aAnswer.Status >= 200 && aAnswer.Status < 300;
  // A field of nothing but blanks is a text (a spoken pause, a prefilled blank), not nothing.
  pugi::xml_parse_result parsed = fDocument.load_buffer(
      aAnswer.Body.data(), aAnswer.Body.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
      pugi::encoding_auto);
  // The status is judged before the parse result, so a 401 with an empty or HTML body is reported
  // as 401 and not as bad XML.
  if (!success) {
    // NAV sends its faults with status 500; anything else failing is an HTTP error.
    if (aAnswer.Status == 500 && parsed) {
      // When the body is no proper SOAP envelope, its TParseError is dropped and the HTTP error
      // below tells the status instead.
      try {
        pugi::xml_node content = BodyContent(fDocument);
        if (IsFault(content))
          RaiseFault(content);
      } catch (const TParseError&) {
      }
    }
    // The status travels in the exception; ClassifyLoginFault recognises refused credentials by
    // its 401.
    throw THttpError(static_cast<int>(aAnswer.Status),
                     "NAV antwortet mit HTTP-Status " + std::to_string(aAnswer.Status) +
                         StatusHint(aAnswer.Status) + ".",
                     LogDetail(aAnswer, aAnswer.Location.empty()
                                            ? std::string()
                                            : "leitet weiter nach " + aAnswer.Location));
  }
  if (!parsed)
    throw TParseError("Die Antwort von NAV ist kein gültiges XML (" +
                          std::string(parsed.description()) + "): " + Excerpt(aAnswer.Body),
                      LogDetail(aAnswer, {}));
  pugi::xml_node content;
  try {
    content = BodyContent(fDocument);
  } catch (const TParseError& error) {
    // An HTML page of a proxy or a web server in NAV's place is read best by its text.
    throw TParseError(error.what(), LogDetail(aAnswer, Excerpt(aAnswer.Body)));
  }
  // A fault may also come with a success status. It has to be tested before the namespace, or it
  // would be reported as an unexpected element.
  if (IsFault(content))
    RaiseFault(content);
  if (NamespaceOf(content) != aServiceNamespace)
    throw TParseError("Die Antwort von NAV enthält das unerwartete Element \"" +
                      LocalName(content) + "\" im Namensraum \"" + NamespaceOf(content) + "\".");
  // A handle into fDocument, valid only as long as that document exists.
  fWrapper = content;
}

bool IsElementNamed(pugi::xml_node aNode, std::string_view aLocalName,
                    std::string_view aNamespace) {
  return aNode.type() == pugi::node_element && LocalNameView(aNode) == aLocalName &&
         NamespaceView(aNode) == aNamespace;
}

std::vector<pugi::xml_node> ChildElements(pugi::xml_node aParent, std::string_view aLocalName,
                                          std::string_view aNamespace) {
  std::vector<pugi::xml_node> result;
  ForEachChildElement(aParent, aLocalName, aNamespace,
                      [&result](pugi::xml_node aChild) { result.push_back(aChild); });
  return result;
}

pugi::xml_node ChildElement(pugi::xml_node aParent, std::string_view aLocalName,
                            std::string_view aNamespace) {
  if (!aParent)
    return {};
  for (pugi::xml_node child : aParent.children())
    if (IsElementNamed(child, aLocalName, aNamespace))
      return child;
  return {};
}

// Joins the element's own text and CDATA pieces: "a<![CDATA[b]]>c" gives "abc". Text inside child
// elements is left out, and a null node gives an empty string.
std::string ElementText(pugi::xml_node aElement) {
  std::string text;
  for (pugi::xml_node child : aElement.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
  return text;
}

std::int32_t ElementInt32(pugi::xml_node aElement) {
  std::string text = ElementText(aElement);
  std::string_view digits = text;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!digits.empty() && isBlank(digits.front()))
    digits.remove_prefix(1);
  while (!digits.empty() && isBlank(digits.back()))
    digits.remove_suffix(1);
  // An empty or blank element counts as 0, and so does a null node, whose text is empty.
  if (digits.empty())
    return 0;
  // from_chars accepts a minus sign but no plus sign.
  if (digits.front() == '+')
    digits.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  // Both tests are needed: "2147483648" is out of range and sets error, while "12a" parses as 12
  // and is caught only because end stops before the "a".
  if (error != std::errc() || end != digits.data() + digits.size())
    throw TParseError("NAV sendet im Element \"" + LocalName(aElement) + "\" keine ganze Zahl: \"" +
                      text + "\"");
  return value;
}

} // namespace quillet::nav
