// The simulator's answers, rewritten with other namespace prefixes, read the same: the client
// finds elements by namespace, never by prefix.
#include "nav/dynamicsnav.h"
#include "nav/errors.h"
#include "nav/handheld.h"
#include "nav/transport.h"
#include "nav_fixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>
#include <sstream>

namespace quillet::nav {
namespace {

// Every element gets the prefix "nsN" of its namespace, declared once on the root; all the
// sender's own declarations are removed.
std::string Reprefix(const std::string& aXml) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_string(aXml.c_str()));
  // The namespaces are collected before anything changes: namespace-uri() resolves a prefix
  // through the declarations on the element and its ancestors, and the loop below removes those.
  std::vector<std::pair<pugi::xml_node, std::string>> elements;
  for (const pugi::xpath_node& found : document.select_nodes("//*"))
    elements.emplace_back(found.node(),
                          pugi::xpath_query("namespace-uri()").evaluate_string(found.node()));
  std::map<std::string, std::string> prefixes;
  for (auto& [element, ns] : elements) {
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;) {
      // Fetched before the removal, as a removed attribute no longer leads to its successor.
      pugi::xml_attribute next = attribute.next_attribute();
      std::string name = attribute.name();
      if (name == "xmlns" || name.rfind("xmlns:", 0) == 0)
        element.remove_attribute(attribute);
      attribute = next;
    }
    std::string local = element.name();
    // Without a colon find() gives npos, and npos + 1 wraps to 0, so "Body" stays whole while
    // "Soap:Body" becomes "Body".
    local = local.substr(local.find(':') + 1);
    if (ns.empty()) {
      element.set_name(local.c_str());
      continue;
    }
    // A namespace seen before keeps its entry, and the new prefix is dropped: the first namespace
    // gets ns0, the second ns1, and a further element of the first gets ns0 again.
    auto [it, added] = prefixes.emplace(ns, "ns" + std::to_string(prefixes.size()));
    element.set_name((it->second + ":" + local).c_str());
  }
  // Declared only after the loop, which would otherwise strip them from the root along with the
  // sender's own.
  for (auto& [ns, prefix] : prefixes)
    document.document_element().append_attribute(("xmlns:" + prefix).c_str()) = ns.c_str();
  std::ostringstream out;
  document.save(out, "", pugi::format_raw);
  return out.str();
}

TEST(NavSimAnswers, ParseWithOtherPrefixes) {
  test::TNavSim sim;
  TDynamicsNAV nav = sim.Client();
  // The session is opened through the ordinary client; only the answers to the port below are
  // rewritten.
  std::string session = nav.SessionInit();

  TSoapEndpoint endpoint;
  endpoint.URL = sim.BaseURL() + "Lager%20S%C3%BCd%20GmbH/Codeunit/HH";
  endpoint.Username = "ANNA";
  endpoint.Password = "geheim:1";
  std::vector<std::string> rewritten;
  // The body is rewritten between transport and parser, so the port never sees the simulator's
  // prefixes, in faults either.
  Handheld_Port port([&](const std::string& aAction, const std::string& aEnvelope) {
    THttpAnswer answer = PostSoap(endpoint, aAction, aEnvelope);
    answer.Body = Reprefix(answer.Body);
    rewritten.push_back(answer.Body);
    return answer;
  });

  Apps apps;
  std::string desc, owner, standard;
  port.AppsGet(session, "G2", apps, desc, owner, standard);
  EXPECT_TRUE(apps.empty());
  EXPECT_EQ(desc, "Gruppe 2");
  EXPECT_EQ(owner, "G1");
  port.AppsGet(session, "", apps, desc, owner, standard);
  // Fatal, since the next line indexes into the list.
  ASSERT_EQ(apps.size(), 4u);
  EXPECT_EQ(apps[1].Type_, "Group");

  Controls screens;
  Audios audios;
  port.AppRequest(session, "KINDS", {}, screens, audios);
  ASSERT_EQ(screens.size(), 11u);
  EXPECT_EQ(screens[0].Level, 3);
  EXPECT_EQ(screens[0].Property_.at(0).Name_, "Class");
  ASSERT_EQ(audios.size(), 3u);
  EXPECT_EQ(audios[2].EntryNo, 3);
  EXPECT_EQ(audios[2].Speech, "zwei");

  // The rewrite really changed the prefixes: no default namespace and no "Soap:" is left.
  ASSERT_FALSE(rewritten.empty());
  for (const std::string& body : rewritten) {
    // A prefixed declaration such as xmlns:ns0="..." does not contain "xmlns=", so only a default
    // namespace would match.
    EXPECT_EQ(body.find("xmlns="), std::string::npos) << body;
    EXPECT_EQ(body.find("Soap:"), std::string::npos) << body;
  }

  // A fault keeps its text with other prefixes, too.
  screens.clear();
  audios.clear();
  try {
    port.AppRequest(session, "KINDS", {{"menge", "999"}, {"ok", ""}}, screens, audios);
    FAIL() << "no fault";
  } catch (const TRemoteError& error) {
    // The literal is split after \x9F because a hex escape takes in all hex digits that follow,
    // and the "e" of "er" is one.
    EXPECT_STREQ(error.what(), "Menge 999 ist gr\xC3\xB6\xC3\x9F"
                               "er als der Bestand <Lager>.");
  }
}

} // namespace
} // namespace quillet::nav
