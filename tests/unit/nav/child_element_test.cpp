#include "nav/soap.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet::nav {
namespace {

// Children are matched by local name and by the namespace their prefix (or the default
// namespace) is bound to where they stand, whatever prefix the sender chose.
TEST(ChildElement, MatchesByLocalNameAndTheNamespaceInScope) {
  struct TCase {
    const char* Xml; // the children of <root>
    const char* Namespace;
    const char* Found; // the text of the first match, "-" for none
    std::size_t Count;
  };
  const TCase cases[] = {
      {R"(<a:x xmlns:a="urn:a">1</a:x><b:x xmlns:b="urn:a">2</b:x>)", "urn:a", "1", 2},
      {R"(<x>1</x><x xmlns="urn:a">2</x>)", "urn:a", "2", 1},
      {R"(<x>1</x><x xmlns="urn:a">2</x>)", "urn:d", "1", 1},
      // the root binds "p" and the default namespace; a child rebinds them
      {R"(<p:x>1</p:x><p:x xmlns:p="urn:other">2</p:x>)", "urn:p", "1", 1},
      {R"(<x>1</x><x xmlns="">2</x>)", "urn:d", "1", 1},
      {R"(<x>1</x><x xmlns="">2</x>)", "", "2", 1},
      // an unbound prefix is no namespace; a look-alike attribute binds nothing
      {R"(<q:x>1</q:x><x xmlnsfoo="urn:d">2</x>)", "", "1", 1},
      {R"(<y>1</y><!-- x --><p:y>2</p:y>)", "urn:d", "-", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Xml);
    pugi::xml_document document;
    const std::string xml =
        std::string(R"(<root xmlns="urn:d" xmlns:p="urn:p">)") + c.Xml + "</root>";
    ASSERT_TRUE(document.load_string(xml.c_str()));
    const pugi::xml_node root = document.document_element();
    const pugi::xml_node found = ChildElement(root, "x", c.Namespace);
    EXPECT_EQ(found ? ElementText(found) : "-", c.Found);
    EXPECT_EQ(ChildElements(root, "x", c.Namespace).size(), c.Count);
  }
}

} // namespace
} // namespace quillet::nav
