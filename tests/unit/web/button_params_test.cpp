#include "http/params.h"
#include "web/router.h"

#include <gtest/gtest.h>

namespace quillet::web {
namespace {

using http::TParam;

// The page builder names a submit button name "[" value "]" without a value attribute: pressed,
// it arrives with an empty value and leaves the rewrite as the name with that value.
TEST(ButtonParams, PressedButtonsBecomeTheirValue) {
  const std::pair<const char*, std::vector<TParam>> cases[] = {
      {"btn%5BOK%5D=", {{"btn", "OK"}}},
      {"a%5Bb%5D=x", {{"a[b]", "x"}}},          // a value of its own: no button
      {"%5Bb%5D=", {{"[b]", ""}}},              // too short to be one
      {"a%5Bb%5Dc%5D=", {{"a", "b"}}},          // up to the first "]"
      {"n%5B=", {{"n[", ""}}},                  // no "]"
      {"n%5D%5B=", {{"n][", ""}}},              // no "]" after the "["
      {"btn%5BOK%5D", {{"btn[OK]", "", true}}}, // a flag is no pressed button
      {"ok%5B%5D=", {{"ok", ""}}},              // an empty value between the brackets
      // A typed value is no pressed button, whatever it holds: it reaches NAV as typed.
      {"menge=ABC%5B12%5D%3D", {{"menge", "ABC[12]="}}},
      {"a%5Bb%5D=x%3D", {{"a[b]", "x="}}},
      // The other values keep their places around it.
      {"menge=3&buchen%5BJa%5D=&menge=4", {{"menge", "3"}, {"buchen", "Ja"}, {"menge", "4"}}},
  };
  for (const auto& [encoded, expected] : cases) {
    http::TParams params;
    params.AddEncoded(encoded);
    RewriteButtonParams(params);
    EXPECT_EQ(params.Items(), expected) << encoded;
  }
}

} // namespace
} // namespace quillet::web
