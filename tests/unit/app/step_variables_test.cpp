#include "app/step_variables.h"

#include "http/params.h"

#include <gtest/gtest.h>

namespace quillet::app {
namespace {

// What NAV gets of a step's form: every value in its order, split at the first "=", duplicates
// kept; a name sent alone goes as an empty variable.
TEST(StepVariables, EveryValueInItsOrder) {
  http::TParams params;
  params.AddEncoded("a=b=c&ohne&=nur&leer=&umlaut=Gr%C3%B6%C3%9Fe+%3C%26%3E&blank=+&leer=2");
  const nav::Variables variables = StepVariables(params);
  const std::pair<std::string, std::string> expected[] = {{"a", "b=c"},
                                                          {"", ""},
                                                          {"", "nur"},
                                                          {"leer", ""},
                                                          {"umlaut", "Gr\xC3\xB6\xC3\x9F"
                                                                     "e <&>"},
                                                          {"blank", " "},
                                                          {"leer", "2"}};
  ASSERT_EQ(variables.size(), std::size(expected));
  for (std::size_t i = 0; i < variables.size(); ++i) {
    EXPECT_EQ(variables[i].Name_, expected[i].first) << i;
    EXPECT_EQ(variables[i].Text, expected[i].second) << i;
  }
  EXPECT_TRUE(StepVariables(http::TParams()).empty());
}

} // namespace
} // namespace quillet::app
